-- Many objects, each moved by a method of its own every frame: a method
-- call per object per frame, reached through an array of objects.
local Ball = {}
Ball.__index = Ball

function Ball.new(i)
  local ball = setmetatable({ x = 0, y = 0, dx = 0, dy = 0 }, Ball)
  ball:place(i)
  return ball
end

function Ball:place(i)
  self.x = (i * 7) % 640
  self.y = (i * 13) % 480
  self.dx = 1 + i % 5
  self.dy = 1 + i % 3
end

function Ball:step()
  self.x = self.x + self.dx
  self.y = self.y + self.dy
  if self.x > 640 then
    self.x = 1280 - self.x
    self.dx = 0 - self.dx
  end
  if self.x < 0 then
    self.x = 0 - self.x
    self.dx = 0 - self.dx
  end
  if self.y > 480 then
    self.y = 960 - self.y
    self.dy = 0 - self.dy
  end
  if self.y < 0 then
    self.y = 0 - self.y
    self.dy = 0 - self.dy
  end
end

function Ball:where()
  return self.x * 1000 + self.y
end

local balls = {}
for i = 1, 1000 do
  balls[i] = Ball.new(i)
end
for _ = 1, 1000 do
  for _, ball in ipairs(balls) do
    ball:step()
  end
end
local total = 0
for _, ball in ipairs(balls) do
  total = total + ball:where()
end
print("objects " .. total)

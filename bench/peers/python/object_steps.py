# Many objects, each moved by a method of its own every frame: a method
# call per object per frame, reached through a list of objects.
class Ball:
    def __init__(self, i):
        self.x = 0
        self.y = 0
        self.dx = 0
        self.dy = 0
        self.place(i)

    def place(self, i):
        self.x = (i * 7) % 640
        self.y = (i * 13) % 480
        self.dx = 1 + i % 5
        self.dy = 1 + i % 3

    def step(self):
        self.x = self.x + self.dx
        self.y = self.y + self.dy
        if self.x > 640:
            self.x = 1280 - self.x
            self.dx = 0 - self.dx
        if self.x < 0:
            self.x = 0 - self.x
            self.dx = 0 - self.dx
        if self.y > 480:
            self.y = 960 - self.y
            self.dy = 0 - self.dy
        if self.y < 0:
            self.y = 0 - self.y
            self.dy = 0 - self.dy

    def where(self):
        return self.x * 1000 + self.y


balls = [Ball(i) for i in range(1, 1001)]
for _ in range(1000):
    for ball in balls:
        ball.step()
total = 0
for ball in balls:
    total = total + ball.where()
print("objects", total)

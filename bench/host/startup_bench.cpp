// bench/host/startup_bench.cpp
// Whole runs of the qob executable of this build on programs that do next to
// nothing: an empty program from its source and from its compiled file, and
// examples/hello.qob. Each run is a new process, so the time is start-up and
// shut-down. Besides the wall time, per run: the page faults and the user and
// system CPU time of the child, which vary far less than the wall time on a
// busy machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A folder of its own beside the others of the machine, holding the programs
// and what the runs write (compiled files); removed at exit.
class WorkFolder {
public:
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "qob_startup_bench_XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    fs::path path;
};

WorkFolder& Work() {
    static WorkFolder folder;
    return folder;
}

struct RunCost {
    bool succeeded = false;
    long faults = 0;      // minor and major
    double userSeconds = 0;
    double systemSeconds = 0;
};

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Runs qob once in the work folder with the arguments, its output thrown
// away; succeeded when it exits with 0.
RunCost RunQob(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(QOB_EXECUTABLE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, Work().path.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, QOB_EXECUTABLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunCost cost;
    if (spawned != 0) return cost;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return cost;
    cost.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.faults = usage.ru_minflt + usage.ru_majflt;
    cost.userSeconds = Seconds(usage.ru_utime);
    cost.systemSeconds = Seconds(usage.ru_stime);
    return cost;
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Times runs of qob with the arguments. A first run, untimed, writes the
// compiled file where the arguments let one be used.
void TimeRuns(benchmark::State& state, const std::vector<std::string>& arguments) {
    if (Work().path.empty()) return state.SkipWithError("no work folder");
    if (!RunQob(arguments).succeeded) return state.SkipWithError("qob failed");
    long faults = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    for (auto _ : state) {
        const RunCost cost = RunQob(arguments);
        if (!cost.succeeded) return state.SkipWithError("qob failed");
        faults += cost.faults;
        userSeconds += cost.userSeconds;
        systemSeconds += cost.systemSeconds;
    }
    using benchmark::Counter;
    state.counters["faults"] = Counter(static_cast<double>(faults), Counter::kAvgIterations);
    state.counters["user_ms"] = Counter(userSeconds * 1e3, Counter::kAvgIterations);
    state.counters["sys_ms"] = Counter(systemSeconds * 1e3, Counter::kAvgIterations);
}

constexpr const char* kEmptyProgram = "PROC MAIN\nEND;\n";

// "RC": compiled files are not used, so every run compiles (and writes the
// compiled file anew).
void BM_EmptyProgramFromSource(benchmark::State& state) {
    WriteFile(Work().path / "empty_source.qob", kEmptyProgram);
    TimeRuns(state, {"empty_source.qob", "RC"});
}

void BM_EmptyProgramFromCompiledFile(benchmark::State& state) {
    WriteFile(Work().path / "empty.qob", kEmptyProgram);
    TimeRuns(state, {"empty.qob"});
}

void BM_HelloExample(benchmark::State& state) {
    std::error_code error;
    fs::copy_file(fs::path(QOB_SOURCE_DIR) / "examples" / "hello.qob", Work().path / "hello.qob",
                  fs::copy_options::overwrite_existing, error);
    if (error) return state.SkipWithError("examples/hello.qob could not be copied");
    TimeRuns(state, {"hello.qob"});
}

BENCHMARK(BM_EmptyProgramFromSource)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EmptyProgramFromCompiledFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HelloExample)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

// kistron-import's inputs within bounds, with their figures: a collection of
// tiny levels just under the size cap, imported from its start and from its
// end (time and peak memory), and the inputs that are refused unread (a file
// over the cap, a FIFO, /dev/zero as the solutions): how soon, with how much.
//
//   import_bench [megabytes]      (default 15, under the cap of 16)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    int code = -1;
    double seconds = 0;
    long peak_kb = 0;
};

// The importer as a sysop runs it, its output dropped; exit code, wall time
// and the peak resident memory the kernel counted for it.
Run import(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(KISTRON_BUILD_DIR "/kistron-import")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kb = usage.ru_maxrss;
    return run;
}

void show(const char* what, const Run& run) {
    std::printf("%-44s exit %3d  %8.3f s  %8.1f MB peak\n", what, run.code, run.seconds,
                static_cast<double>(run.peak_kb) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 15;
    fs::path dir = fs::temp_directory_path() / ("kistron-import-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string collection = (dir / "tiny.txt").string();
    long levels = 0;
    {
        std::ofstream out(collection, std::ios::binary);
        while (out.tellp() < megabytes << 20)
            out << "; " << ++levels << "\n#####\n#@$.#\n#####\n\n";
    }
    std::printf("a collection of %ld tiny levels, %ld MB\n", levels, megabytes);
    show("the first 50", import({"--dry-run", collection, (dir / "a").string()}));
    std::string last = std::to_string(levels - 49) + "-" + std::to_string(levels);
    show("the last 50", import({"--dry-run", "--levels", last, collection, (dir / "b").string()}));

    std::string huge = (dir / "huge.txt").string();
    std::ofstream(huge) << "#####\n#@$.#\n#####\n";
    fs::resize_file(huge, 300u << 20);
    show("a 300 MB collection (refused)", import({huge, (dir / "c").string()}));
    std::string fifo = (dir / "tiny.sln").string();
    mkfifo(fifo.c_str(), 0600);
    show("a FIFO beside it as its solutions (refused)", import({collection, (dir / "d").string()}));
    show("/dev/zero as the solutions (refused)",
         import({"--solutions", "/dev/zero", collection, (dir / "e").string()}));
    fs::remove_all(dir);
    return 0;
}

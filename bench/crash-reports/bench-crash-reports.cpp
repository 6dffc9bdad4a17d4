// Writes one crash report of this application that lists N images, each with
// a path that names the product (so each is one of ours) and nothing else, to
// stay under the size limit, and prints how long CrashReports::recent takes
// to read it.
#include "Brimtone/Diagnostics/CrashReport.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 300'000;
    const auto folder = std::filesystem::temp_directory_path() / "bench-crash-reports";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "many-images.ips", std::ios::binary);
        out << R"({"bug_type":"309","app_name":"Brimtone"})"
            << "\n"
            << R"({"threads":[{"frames":[{"imageIndex":0,"imageOffset":16}]}],"usedImages":[)";
        for (long i = 0; i < count; ++i) out << (i ? "," : "") << R"({"path":"Brimtone"})";
        out << "]}";
    }
    const std::uintmax_t bytes = std::filesystem::file_size(folder / "many-images.ips");
    const auto start = std::chrono::steady_clock::now();
    const auto reports = brimtone::CrashReports::recent(folder, std::chrono::system_clock::now(),
                                                        {{"/home/nobody", "nobody"}, "com.brimtone."});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("report of %ld images (%.1f MB): %zu read in %.2f s\n", count, bytes / 1e6, reports.size(), seconds);
    std::filesystem::remove_all(folder);
    return reports.size() == 1 ? 0 : 1;
}

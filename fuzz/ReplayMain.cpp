// Runs a fuzz target's LLVMFuzzerTestOneInput over files, for builds without libFuzzer: every input kept in
// fuzz/corpus/ becomes a regression test that any compiler can run. Arguments are files or folders (one
// level deep); a crash or sanitizer report ends the process, which fails the test.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool IsRegular(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static void RunFile(const std::string& path, int* count)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++*count;
}

int main(int argc, char** argv)
{
    int count = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (!IsDirectory(arg)) {
            if (IsRegular(arg))
                RunFile(arg, &count);
            continue;
        }
        DIR* dir = opendir(arg.c_str());
        if (dir == nullptr)
            continue;
        while (dirent* entry = readdir(dir)) {
            const std::string path = arg + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && IsRegular(path))
                RunFile(path, &count);
        }
        closedir(dir);
    }
    std::printf("%s: replayed %d inputs\n", argc > 0 ? argv[0] : "replay", count);
    return 0;
}

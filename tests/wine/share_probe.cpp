// A second Windows program for the Wine tests, to see what zorbek.exe's
// handles let other programs do (a POSIX process under Wine is not bound by
// a handle's sharing, a Windows one is). Built in the cross build.
//
//   share_probe write NAME  waits until NAME exists, then opens it once for
//                           writing, sharing everything, and prints what
//                           happened: "opened", "sharing violation" or
//                           "error N". "WATCHING" exists while it waits.
//   share_probe hold NAME   opens NAME for writing as a program that writes
//                           it would (others may read and write too), then
//                           creates "HOLDING" and keeps NAME open until
//                           HOLDING is deleted.
// Either gives up after a minute ("timed out").
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD GIVE_UP_MS = 60000;

void touch(const char* name) {
    const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

int report(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) {
        std::puts("opened");
        CloseHandle(h);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
        std::puts("sharing violation");
    } else {
        std::printf("error %lu\n", GetLastError());
    }
    return 0;
}

int write_once(const char* name) {
    touch("WATCHING");
    const DWORD start = GetTickCount();
    for (;;) {
        const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
            DeleteFileA("WATCHING");
            return report(h);
        }
        if (GetTickCount() - start > GIVE_UP_MS) {
            std::puts("timed out");
            return 1;
        }
    }
}

int hold(const char* name) {
    const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return report(h);
    touch("HOLDING");
    const DWORD start = GetTickCount();
    while (GetFileAttributesA("HOLDING") != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > GIVE_UP_MS) {
            std::puts("timed out");
            return 1;
        }
        Sleep(5);
    }
    CloseHandle(h);
    std::puts("released");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0)
        return write_once(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    std::fputs("usage: share_probe write|hold NAME\n", stderr);
    return 2;
}

// Debian 13's static OpenSSL was compiled against a newer glibc, and needs this one symbol that Debian 12's lacks.
#include <cstdlib>

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" long __isoc23_strtol(const char* text, char** end, int base) { return std::strtol(text, end, base); }

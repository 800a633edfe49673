// The MD5 library's exports, as other programs call them: each fills a 32-character buffer with
// the digest as 32 lower-case hex digits.
#pragma once

#include <cstdint>

extern "C" {

// The digest of the file at path (a path of the host the library runs on), read in binary mode;
// "FILE NOT FOUND", a NUL and 17 untouched characters when it cannot be read.
void MDFile(const char* path, char* digest);
// The digest of the text up to its terminating NUL.
void MDString(const char* text, char* digest);
// The digest of exactly length bytes of text, NULs included.
void MDStringFix(const char* text, uint32_t length, char* digest);
}

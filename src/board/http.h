#pragma once
// The HTTP library as Debian ships it: its shared library is built with TLS, gzip and
// brotli, and some of its classes only have their full members with these set. Without
// them a client object made here is smaller than the one the library fills in, and it
// writes past it. Set here until the build gives every user of the library its flags.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif

#include <httplib.h>

// Export macro of the Tessel shared library.
//
// Everything a host may call is marked TESSEL_API; the library is built with
// hidden default visibility, so nothing else leaves libTessel.so / Tessel.dll.
#ifndef TESSEL_EXPORT_H
#define TESSEL_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TESSEL_BUILDING)
#define TESSEL_API __declspec(dllexport)
#else
#define TESSEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TESSEL_API __attribute__((visibility("default")))
#else
#define TESSEL_API
#endif

#endif  // TESSEL_EXPORT_H

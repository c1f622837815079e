#pragma once

// The members carry the functions' own names, which curl's type checks would otherwise take
// for their macros.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

namespace OV {

// The functions of libcurl that downloads call. libcurl and the libraries it brings (TLS,
// Kerberos, LDAP, SSH, HTTP/2 and more) live in a module of their own (foundation/net/curl/),
// loaded when the first download starts, on the download's own thread: a program that
// downloads nothing never loads them. The module answers one table through curlLibrarySymbol,
// with curl's global set-up done; each member is the function of its name.
struct CurlLibrary {
    decltype(&::curl_easy_cleanup) curl_easy_cleanup;
    decltype(&::curl_easy_getinfo) curl_easy_getinfo;
    decltype(&::curl_easy_init) curl_easy_init;
    decltype(&::curl_easy_setopt) curl_easy_setopt;
    decltype(&::curl_easy_strerror) curl_easy_strerror;
    decltype(&::curl_multi_add_handle) curl_multi_add_handle;
    decltype(&::curl_multi_cleanup) curl_multi_cleanup;
    decltype(&::curl_multi_info_read) curl_multi_info_read;
    decltype(&::curl_multi_init) curl_multi_init;
    decltype(&::curl_multi_perform) curl_multi_perform;
    decltype(&::curl_multi_poll) curl_multi_poll;
    decltype(&::curl_multi_remove_handle) curl_multi_remove_handle;
    decltype(&::curl_multi_strerror) curl_multi_strerror;
    decltype(&::curl_multi_wakeup) curl_multi_wakeup;
    decltype(&::curl_slist_append) curl_slist_append;
    decltype(&::curl_slist_free_all) curl_slist_free_all;
};

// The module's function that answers its table (which lives as long as the module).
using CurlLibraryFunction = const CurlLibrary* (*)();
inline constexpr const char* curlLibrarySymbol = "tovrelleCurlLibrary";
// The module's file name.
inline constexpr const char* curlLibraryModuleName = "libtovrelle-curl.so";

} // namespace OV

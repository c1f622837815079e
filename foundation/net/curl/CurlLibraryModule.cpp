// The libcurl module: the table of libcurl's functions, loaded with the first download.
#include "foundation/net/CurlLibrary.h"

extern "C" __attribute__((visibility("default"))) const OV::CurlLibrary* tovrelleCurlLibrary() {
    // The first call sets curl up, once, before any handle is made.
    static const OV::CurlLibrary library = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return OV::CurlLibrary{
            .curl_easy_cleanup = &::curl_easy_cleanup,
            .curl_easy_getinfo = &::curl_easy_getinfo,
            .curl_easy_init = &::curl_easy_init,
            .curl_easy_setopt = &::curl_easy_setopt,
            .curl_easy_strerror = &::curl_easy_strerror,
            .curl_multi_add_handle = &::curl_multi_add_handle,
            .curl_multi_cleanup = &::curl_multi_cleanup,
            .curl_multi_info_read = &::curl_multi_info_read,
            .curl_multi_init = &::curl_multi_init,
            .curl_multi_perform = &::curl_multi_perform,
            .curl_multi_poll = &::curl_multi_poll,
            .curl_multi_remove_handle = &::curl_multi_remove_handle,
            .curl_multi_strerror = &::curl_multi_strerror,
            .curl_multi_wakeup = &::curl_multi_wakeup,
            .curl_slist_append = &::curl_slist_append,
            .curl_slist_free_all = &::curl_slist_free_all,
        };
    }();
    return &library;
}

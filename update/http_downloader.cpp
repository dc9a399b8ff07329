/*
 * Pairs a successful curl_global_init with one curl_global_cleanup; a failed set-up is not
 * released.
 */
#include "http_downloader.h"

#include <curl/curl.h>

#include <cstdio>

HTTPDownloader::HTTPDownloader() {
    ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready_) std::fprintf(stderr, "curl_global_init() failed\n");
}

HTTPDownloader::~HTTPDownloader() {
    if (ready_) curl_global_cleanup();
}

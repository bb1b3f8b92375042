#pragma once
// libcurl handles, freed once whatever the path.
#include "services/Handles.h"

#include <QString>
#include <curl/curl.h>

using CurlEasy = Unique<CURL, curl_easy_cleanup>;
using CurlList = Unique<curl_slist, curl_slist_free_all>;

// Appends a line; the list is left as it was if libcurl has no memory for it.
inline void append(CurlList& list, const QString& line)
{
    if (curl_slist* head = curl_slist_append(list.get(), line.toUtf8().constData())) {
        (void)list.release();
        list.reset(head);
    }
}

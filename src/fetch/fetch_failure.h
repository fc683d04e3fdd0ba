#pragma once

#include "failure/failure.h"
#include "net/fetch_types.h"

// What a fetch's failure is to the lesson it was for; its detail is the fetch's error.
Failure failure_of(const net::FetchResult& result);

/*
 * Adds the caller's file, line and function to a FoundationLog call.
 */
#pragma once

#include "FoundationLogSink.h"

#define FOUNDATION_LOG(level, verbosity, ...) \
    ::tavrelo::FoundationLog((level), (verbosity), __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

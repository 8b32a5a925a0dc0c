// Log lines of the download engine: "%02d:%02d:%02d:" with the local time of
// day heads every format, followed by the caller's arguments.
#pragma once
#include "platform/clock.h"
#include "update/download_log.h"

#define AU_NET_LOG(format, ...)                                                \
  do {                                                                         \
    const plat::LocalTime au_now_ = plat::Now();                               \
    DownloadLog(format, au_now_.hour, au_now_.minute, au_now_.second, __VA_ARGS__); \
  } while (0)

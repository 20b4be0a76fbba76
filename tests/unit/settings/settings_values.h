// The four settings as one value, for tests that set, read and compare them.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "settings/settings.h"

namespace orvanta::settingstest {

struct Values {
  std::string passThru;
  bool downMono;
  std::string rootBrowser;
  std::string scanExt;
  bool operator==(const Values& o) const {
    return passThru == o.passThru && downMono == o.downMono && rootBrowser == o.rootBrowser &&
           scanExt == o.scanExt;
  }
};

inline void PrintTo(const Values& v, std::ostream* os) {
  *os << "{" << testing::PrintToString(v.passThru) << ", " << v.downMono << ", "
      << testing::PrintToString(v.rootBrowser) << ", " << testing::PrintToString(v.scanExt) << "}";
}

inline Values Current() {
  return {PassThru.get(), DownMono.load(), RootBrowser.get(), ScanExt.get()};
}

inline void Set(const Values& v) {
  PassThru = v.passThru;
  DownMono = v.downMono;
  RootBrowser = v.rootBrowser;
  ScanExt = v.scanExt;
}

}  // namespace orvanta::settingstest

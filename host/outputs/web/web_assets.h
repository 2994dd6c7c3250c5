// The files of the web page (host/outputs/web/page/) and the charting library (uPlot,
// from npm), built into pollhost (cmake/embed_files.cmake), so that the page needs
// nothing from outside the gateway.
#pragma once

#include <string_view>
#include <vector>

struct WebAsset {
  const char* Name;  // "live.js", "uPlot.iife.min.js", ...
  std::string_view Content;
};

const std::vector<WebAsset>& WebAssets();

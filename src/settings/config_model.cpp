#include "settings/config_model.h"

#include "settings/settings.h"

namespace orvanta {

platform::ConfigFields ConfigFromSettings() {
  platform::ConfigFields fields;
  fields.plugin = PassThru.get();
  fields.downMono = DownMono.load();
  fields.browseRoot = RootBrowser.get();
  fields.extensions = ScanExt.get();
  return fields;
}

void ApplyConfig(const platform::ConfigFields& fields) {
  PassThru = fields.plugin;
  DownMono.store(fields.downMono);
  ScanExt = fields.extensions;
  RootBrowser = fields.browseRoot;
  SaveSettings();
}

std::string ChosenFolderPath(const std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') return folder;
  return folder + '\\';
}

}  // namespace orvanta

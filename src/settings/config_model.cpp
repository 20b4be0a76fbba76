#include "settings/config_model.h"

#include "browser/folder_tree.h"
#include "settings/settings.h"

namespace orvanta {

platform::ConfigFields ConfigFromSettings() {
  platform::ConfigFields fields;
  fields.plugin = PassThru;
  fields.downMono = DownMono.load();
  fields.browseRoot = RootBrowser;
  fields.extensions = ScanExt;
  return fields;
}

void ApplyConfig(const platform::ConfigFields& fields) {
  PassThru = fields.plugin;
  DownMono.store(fields.downMono);
  ScanExt = fields.extensions;
  RootBrowser = fields.browseRoot;
  SaveSettings();
  // Always: the client goes back to the root of the (possibly new) tree.
  BuildFolderTree(RootBrowser);
}

std::string ChosenFolderPath(const std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') return folder;
  return folder + '\\';
}

}  // namespace orvanta

// The path is made as the message catalogue makes its own: the catalogue
// directory split into parts, the file name put in, the parts joined.  It
// is handed to LoadLibraryA in the ANSI code page, which is how that
// function reads it: as UTF-8 an install directory with a letter beyond
// ASCII would name another folder.
#include "evtrelay/catalogue_module.h"

#include "common/message_catalog.h"
#include "common/path_parts.h"
#include "common/text_conversion.h"

namespace tessel::evtrelay {

UniqueModule loadCatalogueModule(const WideString& fileName) {
  WideString directory;
  MessageCatalog::catalogueDirectory(directory);
  PathParts parts(directory);
  parts.setFileName(fileName);
  const WideString path = parts.makePath();
  if (!isAbsolutePath(path)) return UniqueModule();
  return UniqueModule(LoadLibraryA(wideToAnsi(path).c_str()));
}

}  // namespace tessel::evtrelay

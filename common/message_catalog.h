// The suite's localised message texts.  They live as string resources in a
// national-language message module, one per language, in the "ci" folder of
// the suite's install directory; the registry names that directory.  The
// catalogue keeps nothing between calls: every call reads the registry, the
// user's language and the module afresh, on any thread.
//
//   WideString path;
//   MessageCatalog::cataloguePath(path);
//   try {
//     caption = MessageCatalog::loadMessage(path, 10401);
//   } catch (...) {
//     caption = WIDE("*");  // each user says what stands in for a missing text
//   }
#pragma once

#include "platform/platform.h"

namespace tessel {

class MessageCatalog {
 public:
  // Replaces `out` with the suite's install directory, ending in "\", and
  // returns 0; returns -1 and leaves `out` alone when the registry does not
  // name it.  The directory is the "TESSELPATH" value of
  // HKLM\SOFTWARE\Velmar\Tessel, or of its subkey named by that key's
  // "Version" value when it has one, read in the ANSI code page.
  static int installDirectory(WideString& out);

  // installDirectory(out), whose failure goes unreported, then "\ci\": so
  // the result is "<install directory>\\ci\" (the doubled backslash is
  // kept), or "\ci\" appended to `out` as it was.
  static void catalogueDirectory(WideString& out);

  // catalogueDirectory(out), then the message module's file name for the
  // user's default language (messageFileName), if it has one.
  static void cataloguePath(WideString& out);

  // The message module's file name for the language `language`: the
  // primary language (low 10 bits) and, for Chinese, the sublanguage (high
  // 6 bits) choose it; empty for a language without a module.
  static WideString messageFileName(LANGID language);

  // String `id` of the message module at `path`, loaded and freed for this
  // call.  Throws invalid-argument "::LoadLibrary() failed." when the module
  // does not load, "::LoadString() failed." when it has no such string.
  // Texts longer than 1,023 characters come back cut to that length.
  static WideString loadMessage(const WideString& path, UINT id);
};

}  // namespace tessel

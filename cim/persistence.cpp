// The repository file's text, and atomic replacement of files.
#include "cim/persistence.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "cim/mof_writer.h"

namespace tessel::cim {

std::string repositoryText(const std::vector<std::shared_ptr<Namespace>>& namespaces) {
  std::string text =
      "// Instances written through the CIM object manager.  Rewritten on every change;\n"
      "// compiled after the schema at the next start.\n";
  for (const auto& ns : namespaces) {
    const Namespace::Snapshot snapshot = ns->persistedState();
    if (snapshot.tombstones.empty() && snapshot.instances.empty()) continue;
    text += "\n" + writeNamespacePragma(ns->path());
    for (const WideString& relative : snapshot.tombstones) {
      text += writeDeleteInstancePragma(relative);
    }
    for (const ObjectState& instance : snapshot.instances) {
      text += "\n" + writeInstanceMof(instance, 0);
    }
  }
  return text;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string* error) {
  std::filesystem::path temporary = path;
  // The temporary file sits beside the target, so repo.mof becomes repo.mof.tmp and the rename
  // stays within one directory; trunc discards a leftover from an earlier attempt.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot create " + temporary.string();
      return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // Checked after the flush, so a failed write of buffered bytes is reported instead of being
    // lost when the stream closes.
    if (!out) {
      *error = "cannot write " + temporary.string();
      return false;
    }
  }
  // The stream has closed at the end of the block above, so the whole text is written before the
  // rename replaces the target in one step.
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    *error = "cannot replace " + path.string() + ": " + failure.message();
    std::filesystem::remove(temporary, failure);
    return false;
  }
  return true;
}

bool readFile(const std::filesystem::path& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path.string();
    return false;
  }
  // Binary mode and istreambuf_iterator take every byte unchanged up to the end; an empty file
  // gives empty text and true.
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, because reaching the end sets eofbit as the normal outcome.
  if (in.bad()) {
    *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

}  // namespace tessel::cim

// The repository file: the instances written through PutInstance (and the
// deletions made through DeleteInstance) as MOF text, which the object
// manager compiles again at its next start, after the schema.  The file is
// replaced atomically: written to a temporary file beside it, then renamed
// over it, so that a crash leaves either the old or the new file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cim/cim_namespace.h"

namespace tessel::cim {

// The MOF text of the persisted state of `namespaces`.
std::string repositoryText(const std::vector<std::shared_ptr<Namespace>>& namespaces);

// Replaces the file `path` with `text`: true, or false with the reason in
// `error`.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string* error);

// The bytes of the file `path`: true, or false with the reason in `error`.
bool readFile(const std::filesystem::path& path, std::string* text, std::string* error);

}  // namespace tessel::cim

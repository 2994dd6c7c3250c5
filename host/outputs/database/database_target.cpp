#include "host/outputs/database/database_target.h"

#include <cctype>

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "word=" or "word =" at the start, spaces before it allowed, as libpq reads its key=value
// form.
bool StartsWithKeyword(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  const std::size_t word = at;
  while (at < text.size() &&
         (std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '_'))
    ++at;
  if (at == word) return false;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at < text.size() && text[at] == '=';
}

}  // namespace

DatabaseKind KindOfDatabaseTarget(const std::string& target) {
  if (StartsWith(target, "postgresql://") || StartsWith(target, "postgres://") ||
      StartsWithKeyword(target))
    return DatabaseKind::Postgres;
  return DatabaseKind::SqliteFile;
}

#include "tools/sfxpack/manifest.h"

#include <array>
#include <optional>

#include "platform/exception.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kElement = "requestedExecutionLevel";
constexpr std::string_view kAttribute = "level";

[[noreturn]] void Refuse(const std::string& what) { throw Exception("the stub's manifest " + what); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the element's level attribute value lies, or where a new attribute goes.
struct LevelSpot {
  // Offset and length stay 0 when the element has no level attribute.
  std::size_t value_at = 0;
  std::size_t value_length = 0;
  bool has_attribute = false;
  std::size_t name_end = 0;  // just after the element's name
};

// Markup is scanned, not parsed: the manifest is kept as it is outside the one attribute value.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<LevelSpot> FindElement() {
    std::optional<LevelSpot> found;
    while ((at_ = text_.find('<', at_)) != std::string_view::npos) {
      // Comments and CDATA sections are tried before other declarations. They begin with the same
      // two characters, and the general rule would stop at the first closing bracket inside them.
      if (Skip("<!--", "-->") || Skip("<![CDATA[", "]]>") || Skip("<?", "?>") || Skip("<!", ">") ||
          Skip("</", ">"))
        continue;
      ++at_;
      const std::size_t name_start = at_;
      while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '/' && text_[at_] != '>') ++at_;
      const std::string_view name = text_.substr(name_start, at_ - name_start);
      const std::size_t colon = name.rfind(':');
      // A namespace prefix is ignored, so asmv3:requestedExecutionLevel matches too.
      const bool wanted = (colon == std::string_view::npos ? name : name.substr(colon + 1)) == kElement;
      // The scan goes on after a match just to find a second one, which would leave unclear which
      // level counts.
      if (wanted && found) Refuse("has more than one requestedExecutionLevel element");
      LevelSpot spot;
      spot.name_end = at_;
      // Other elements are walked too, without a spot, so that brackets inside their quoted values
      // are not taken for markup.
      Attributes(wanted ? &spot : nullptr);
      if (wanted) found = spot;
    }
    return found;
  }

 private:
  bool Skip(std::string_view open, std::string_view close) {
    if (text_.substr(at_, open.size()) != open) return false;
    // The search starts after the opener, so the opener's own characters cannot count as part of
    // the closer.
    const std::size_t end = text_.find(close, at_ + open.size());
    if (end == std::string_view::npos)
      Refuse("is not well-formed: " + std::string(open) + " is never closed");
    at_ = end + close.size();
    return true;
  }

  // Walks the attributes up to the tag's end, noting the level attribute when spot is given.
  void Attributes(LevelSpot* spot) {
    for (;;) {
      while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
      if (at_ >= text_.size()) Refuse("is not well-formed: a tag is never closed");
      if (text_[at_] == '>' || text_.substr(at_, 2) == "/>") {
        // In a self-closing tag this passes only the slash; FindElement's next search skips the
        // bracket left behind.
        ++at_;
        return;
      }
      const std::size_t name_start = at_;
      while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '=' && text_[at_] != '>') ++at_;
      const std::string_view name = text_.substr(name_start, at_ - name_start);
      while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
      if (at_ >= text_.size() || text_[at_] != '=') Refuse("is not well-formed: an attribute has no value");
      ++at_;
      while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
        Refuse("is not well-formed: an attribute value is not quoted");
      // Only the same kind of quote ends the value; the other kind may occur inside it.
      const std::size_t end = text_.find(text_[at_], at_ + 1);
      if (end == std::string_view::npos) Refuse("is not well-formed: an attribute value is never closed");
      if (spot != nullptr && name == kAttribute) {
        spot->has_attribute = true;
        spot->value_at = at_ + 1;
        // With the opening quote at 6 and the closing one at 16, the value starts at 7 and is 9
        // bytes long, as asInvoker is.
        spot->value_length = end - at_ - 1;
      }
      at_ = end + 1;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

LevelSpot Find(std::string_view manifest) {
  // UTF-16 text has NUL bytes in it, and a byte scan would see no markup.
  if (manifest.find('\0') != std::string_view::npos) Refuse("is not UTF-8 text");
  const std::optional<LevelSpot> spot = Scanner(manifest).FindElement();
  if (!spot) Refuse("has no requestedExecutionLevel element");
  return *spot;
}

}  // namespace

std::string_view ParseExecutionLevel(std::string_view text) {
  for (const std::string_view level : kExecutionLevels) {
    if (text == level) return level;
  }
  throw Exception("--execution-level: not asInvoker, highestAvailable or requireAdministrator: " +
                  std::string(text));
}

std::string SetExecutionLevel(std::string_view manifest, std::string_view level) {
  const LevelSpot spot = Find(manifest);
  std::string out(manifest);
  if (spot.has_attribute) {
    out.replace(spot.value_at, spot.value_length, level);
  } else {
    out.insert(spot.name_end, " level=\"" + std::string(level) + "\"");
  }
  return out;
}

std::string ExecutionLevelOf(std::string_view manifest) {
  const LevelSpot spot = Find(manifest);
  // Without the attribute this is the empty string, the same as for an empty value.
  return std::string(manifest.substr(spot.value_at, spot.value_length));
}

}  // namespace sfx::pack

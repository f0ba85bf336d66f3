/*
 * Reports unsafe blocks, unsafe impls and free unsafe functions that have no justification. check
 * splits the source into lines, and the walk hands every node to Visitor::visit. visit asks
 * has_safety_comment about the lines above the unsafe keyword. An unsafe function may pass through
 * has_safety_doc_section instead, but blocks and impls accept only the line comment.
 */
#include "lints/require_safety_comment.hpp"

#include "syntax/rust_syntax.hpp"
#include "syntax/source_lines.hpp"

namespace trellic_lint::lints::require_safety_comment {
namespace {

constexpr std::string_view kSafetyPrefix = "// SAFETY:";

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  // For all-blank input the result is empty; without this check, substr would receive npos as its
  // start and throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The line comments right above line `line` (from 1), nearest first, are
// searched for "// SAFETY:" with a reason; any other line comment is
// stepped over, anything else ends the search.
bool has_safety_comment(const std::vector<std::string_view>& lines, std::uint64_t line) {
  if (line < 2 || line - 2 >= lines.size()) return false;
  for (std::uint64_t index = line - 1; index-- > 0;) {
    const std::string_view text = trim(lines[index]);
    // A blank line or a code line ends the search, so a SAFETY comment separated from the code by
    // an empty line does not count.
    if (text.size() < 2 || !text.starts_with("//")) return false;
    // The nearest SAFETY line decides on its own: a bare "// SAFETY:" fails, and lines further up
    // are not consulted.
    if (text.starts_with(kSafetyPrefix)) return !trim(text.substr(kSafetyPrefix.size())).empty();
  }
  return false;
}

bool has_safety_doc_section(syntax::Node function_item) {
  for (const auto& attribute : syntax::outer_attributes(function_item)) {
    if (!attribute.is_doc()) continue;
    std::string_view text = *attribute.string_value;
    // Only leading blanks are stripped, so the heading must open a doc attribute. As a prefix
    // test, "# Safety notes" also matches.
    const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (text.starts_with("# Safety") || text.starts_with("## Safety") || text.starts_with("# SAFETY")) return true;
  }
  return false;
}

}  // namespace

class Visitor {
 public:
  Visitor(const std::vector<std::string_view>& lines, const std::filesystem::path& path)
      : lines_(lines), path_(path) {}

  void visit(syntax::Node node) {
    if (node.is("unsafe_block")) {
      check_block_or_impl(syntax::unsafe_keyword(node).start(), "unsafe-Block");
    } else if (node.is("impl_item")) {
      if (const auto keyword = syntax::unsafe_keyword(node)) check_block_or_impl(keyword.start(), "unsafe impl");
    } else if (node.is("function_item") && syntax::is_free_function(node)) {
      const auto keyword = syntax::unsafe_keyword(node);
      // For an unsafe function either form is enough, and both lookups run only when the unsafe
      // keyword is present.
      if (keyword && !has_safety_comment(lines_, keyword.start().line) && !has_safety_doc_section(node)) {
        findings_.push_back(diagnostic::at_position(
            path_, kLint, keyword.start(), "unsafe fn ohne `// SAFETY:`-Kommentar oder rustdoc `# Safety`-Section"));
      }
    }
  }

  void check_block_or_impl(syntax::Position keyword, std::string_view kind) {
    if (has_safety_comment(lines_, keyword.line)) return;
    findings_.push_back(diagnostic::at_position(path_, kLint, keyword,
                                                std::string(kind) + " ohne `// SAFETY:`-Kommentar in der Zeile davor"));
  }

  Diagnostics take_findings() { return std::move(findings_); }

 private:
  static constexpr std::string_view kLint = "dds_require_safety_comment";
  Diagnostics findings_;
  // Both references point at check's locals and its FileContext; the Visitor lives for a single
  // check call.
  const std::vector<std::string_view>& lines_;
  const std::filesystem::path& path_;
};

Diagnostics RequireSafetyComment::check(const FileContext& context) const {
  const auto lines = syntax::source_lines(context.source);
  Visitor visitor(lines, context.path);
  syntax::walk(
      context.file.root(),
      [&](syntax::Node node) {
        visitor.visit(node);
        return true;
      },
      [](syntax::Node) {});
  return visitor.take_findings();
}

}  // namespace trellic_lint::lints::require_safety_comment

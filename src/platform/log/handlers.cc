#include "platform/log/handlers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/json/writer.h"

namespace korva::platform::log {
namespace {

class StderrOutput final : public Output {
 public:
  void WriteLine(std::string_view line) override {
    // The lock spans the whole loop, so a line that takes several writes is finished before
    // another thread's line begins.
    const std::lock_guard lock(mutex_);
    // One write per line where the system allows, so that lines of other writers to the same
    // descriptor do not cut into ours.
    while (!line.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
      // A signal interrupted the call before any byte went out, so the same bytes are tried again.
      if (written < 0 && errno == EINTR) {
        continue;
      }
      // Any other failure drops the rest of the line, since WriteLine has no way to report it. A
      // result of zero ends here too, or the loop could spin without progress.
      if (written <= 0) {
        return;
      }
      // The system may take fewer bytes than asked: if 40 of 100 are written, the next pass sends
      // the remaining 60.
      line.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  std::mutex mutex_;
};

// A group opened by WithGroup, with the attributes added inside it before the next group.
struct Scope {
  std::string group;
  std::vector<Attr> attrs;
};

// What both line handlers share: the level test and the attributes and groups fixed by
// WithAttrs and WithGroup. Subclasses only format.
class LineHandler : public Handler {
 public:
  // Starts with one nameless scope, so that `scopes_.back()` in WithAttrs is valid before any
  // group is opened. `output` must not be null, because Handle calls it without a test.
  LineHandler(std::shared_ptr<Output> output, HandlerOptions options)
      : output_(std::move(output)), options_(std::move(options)), scopes_(1) {}

  bool Enabled(const platform::Context& /*context*/, Level level) const override {
    // Read anew on each call, so a shared level can change while handlers are in use. Levels
    // compare as numbers: with kWarn (4) set, kInfo (0) is refused and kError (8) passes.
    const Level least = options_.level ? options_.level->Get() : Level::kInfo;
    return static_cast<int>(level) >= static_cast<int>(least);
  }

  // Does not test the level; Logger::Log asks Enabled first. The result is an empty error even
  // when the output dropped the line.
  platform::Error Handle(const platform::Context& /*context*/, const Record& record) override {
    output_->WriteLine(Format(record));
    return {};
  }

  std::shared_ptr<Handler> WithAttrs(std::vector<Attr> attrs) const override {
    std::shared_ptr<LineHandler> derived = Clone();
    for (Attr& attr : attrs) {
      // Attributes join the innermost group opened so far, so the order of WithAttrs and WithGroup
      // calls decides where they appear.
      derived->scopes_.back().attrs.push_back(std::move(attr));
    }
    return derived;
  }

  std::shared_ptr<Handler> WithGroup(std::string name) const override {
    std::shared_ptr<LineHandler> derived = Clone();
    if (!name.empty()) {
      derived->scopes_.push_back(Scope{.group = std::move(name), .attrs = {}});
    }
    return derived;
  }

 protected:
  virtual std::string Format(const Record& record) const = 0;
  // Must copy the concrete subclass, so that a handler derived from a JSON handler still writes
  // JSON.
  virtual std::shared_ptr<LineHandler> Clone() const = 0;

  const HandlerOptions& Options() const { return options_; }
  const std::vector<Scope>& Scopes() const { return scopes_; }

 private:
  std::shared_ptr<Output> output_;
  HandlerOptions options_;
  std::vector<Scope> scopes_;
};

// An attribute that stands for nothing: no key and an empty group.
bool IsEmptyAttr(const Attr& attr) {
  return attr.value.GetKind() == Value::Kind::kGroup && attr.value.AsGroup().empty();
}

// Whether a text needs quotes to be read back from a text line.
bool NeedsQuoting(std::string_view text) {
  return text.empty() || std::ranges::any_of(text, [](const char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte <= ' ' || byte == '=' || byte == '"' || byte == '\\' || byte == 0x7F ||
                  byte >= 0x80;
         });
}

// The text quoted with escapes for quotes, backslashes and control characters; other bytes
// (UTF-8 included) are kept.
void AppendTextQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (const std::string_view escape = json::ShortEscape(byte); !escape.empty()) {
      out.append(escape);
    } else if (byte < 0x20 || byte == 0x7F) {
      // Control bytes without a short escape become two hex digits, 0x1B giving \x1b, so a raw
      // line break in a value cannot split the record over two lines.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void AppendTextAtom(std::string& out, std::string_view text) {
  if (NeedsQuoting(text)) {
    AppendTextQuoted(out, text);
  } else {
    out.append(text);
  }
}

// Most text lines fit in this many bytes: one allocation makes the whole line.
constexpr std::size_t kUsualLineLength = 256;

class TextHandler final : public LineHandler {
 public:
  using LineHandler::LineHandler;

 private:
  std::string Format(const Record& record) const override {
    std::string line;
    line.reserve(kUsualLineLength);
    line.append("time=").append(record.time.ToRFC3339Millis());
    line.append(" level=").append(LevelName(record.level));
    if (Options().add_source) {
      line.append(" source=");
      const std::string_view file = record.source.file_name();
      if (NeedsQuoting(file)) {
        AppendTextQuoted(line, fmt::format("{}:{}", file, record.source.line()));
      } else {
        line.append(file).push_back(':');
        std::array<char, std::numeric_limits<std::uint_least32_t>::digits10 + 1> digits{};
        const std::to_chars_result written =
            std::to_chars(digits.data(), digits.data() + digits.size(), record.source.line());
        line.append(digits.data(), written.ptr);
      }
    }
    line.append(" msg=");
    AppendTextAtom(line, record.message);

    std::string prefix;
    const std::vector<Scope>& scopes = Scopes();
    for (std::size_t i = 0; i < scopes.size(); ++i) {
      if (i > 0) {
        prefix.append(scopes[i].group).append(".");
      }
      AppendAttrs(line, prefix, scopes[i].attrs);
    }
    AppendAttrs(line, prefix, record.attrs);
    line.push_back('\n');
    return line;
  }

  std::shared_ptr<LineHandler> Clone() const override {
    return std::make_shared<TextHandler>(*this);
  }

  static void AppendAttrs(std::string& line, const std::string& prefix,
                          const std::vector<Attr>& attrs) {
    for (const Attr& attr : attrs) {
      if (IsEmptyAttr(attr)) {
        continue;
      }
      if (attr.value.GetKind() == Value::Kind::kGroup) {
        // Group members are written flat, under the group's key as a prefix.
        AppendAttrs(line, attr.key.empty() ? prefix : prefix + attr.key + ".",
                    attr.value.AsGroup());
        continue;
      }
      line.push_back(' ');
      AppendTextAtom(line, prefix.empty() ? attr.key : prefix + attr.key);
      line.push_back('=');
      if (attr.value.GetKind() == Value::Kind::kString) {
        AppendTextAtom(line, attr.value.AsString());  // as Text() gives it, without the copy
      } else {
        AppendTextAtom(line, attr.value.Text());
      }
    }
  }
};

class JSONHandler final : public LineHandler {
 public:
  using LineHandler::LineHandler;

 private:
  std::string Format(const Record& record) const override {
    json::Writer out;
    out.BeginObject();
    out.Key("time");
    out.String(record.time.ToRFC3339().value_or(record.time.ToRFC3339Millis()));
    out.Key("level");
    out.String(LevelName(record.level));
    if (Options().add_source) {
      out.Key("source");
      out.BeginObject();
      out.Key("function");
      out.String(record.source.function_name());
      out.Key("file");
      out.String(record.source.file_name());
      out.Key("line");
      out.Int(record.source.line());
      out.EndObject();
    }
    out.Key("msg");
    out.String(record.message);

    const std::vector<Scope>& scopes = Scopes();
    std::size_t open_groups = 0;
    for (std::size_t i = 0; i < scopes.size(); ++i) {
      if (i > 0) {
        // A group with nothing in it, here or further in, is left out.
        bool has_content = !record.attrs.empty();
        for (std::size_t j = i; j < scopes.size(); ++j) {
          has_content = has_content || !scopes[j].attrs.empty();
        }
        // Stopping here loses nothing, because it happens only when the record has no attributes
        // and no scope from this one on has any. With attributes in group `a` alone and `b` inside
        // it, `a` is written and `b` is not.
        if (!has_content) {
          break;
        }
        out.Key(scopes[i].group);
        out.BeginObject();
        ++open_groups;
      }
      AppendAttrs(out, scopes[i].attrs);
    }
    // True when the loop opened every group, so the record's attributes land in the innermost one.
    // After an early stop there are none to write.
    if (open_groups + 1 == scopes.size()) {
      AppendAttrs(out, record.attrs);
    }
    for (; open_groups > 0; --open_groups) {
      out.EndObject();
    }
    out.EndObject();
    std::string line = out.Take();
    line.push_back('\n');
    return line;
  }

  std::shared_ptr<LineHandler> Clone() const override {
    return std::make_shared<JSONHandler>(*this);
  }

  static void AppendAttrs(json::Writer& out, const std::vector<Attr>& attrs) {
    for (const Attr& attr : attrs) {
      if (IsEmptyAttr(attr)) {
        continue;
      }
      if (attr.value.GetKind() == Value::Kind::kGroup && attr.key.empty()) {
        AppendAttrs(out, attr.value.AsGroup());  // a group without a key is inlined
        continue;
      }
      out.Key(attr.key);
      AppendValue(out, attr.value);
    }
  }

  static void AppendValue(json::Writer& out, const Value& value) {
    switch (value.GetKind()) {
      case Value::Kind::kString:
        out.String(value.AsString());
        return;
      case Value::Kind::kInt64:
        out.Int(value.AsInt64());
        return;
      case Value::Kind::kUint64:
        out.Uint(value.AsUint64());
        return;
      case Value::Kind::kFloat64:
        // Float answers with an error when it cannot write the number; the text form then supplies
        // the value that the key already written needs.
        if (out.Float(value.AsFloat64())) {
          out.String(value.Text());  // NaN and infinities have no JSON number
        }
        return;
      case Value::Kind::kBool:
        out.Bool(value.AsBool());
        return;
      case Value::Kind::kDuration:
        // A bare integer count, unlike the text handler, which writes the span's readable form.
        out.Int(value.AsDuration().Count());
        return;
      case Value::Kind::kTime:
        out.String(value.AsTime().ToRFC3339().value_or(value.AsTime().ToRFC3339Millis()));
        return;
      case Value::Kind::kError:
        out.String(value.AsError().Text());
        return;
      case Value::Kind::kGroup:
        out.BeginObject();
        AppendAttrs(out, value.AsGroup());
        out.EndObject();
        return;
    }
  }
};

}  // namespace

std::shared_ptr<Output> Output::Stderr() {
  // Built once, on first use, and shared by all callers, so that handlers on standard error take
  // the same mutex.
  static const std::shared_ptr<Output> kStderr = std::make_shared<StderrOutput>();
  return kStderr;
}

std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<Output> output, HandlerOptions options) {
  return std::make_shared<TextHandler>(std::move(output), std::move(options));
}

std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<Output> output, HandlerOptions options) {
  return std::make_shared<JSONHandler>(std::move(output), std::move(options));
}

}  // namespace korva::platform::log

#include "service/shown_text.h"

#include <algorithm>
#include <vector>

#include "service/json_text.h"

namespace nuvelta {

namespace {

bool is_isolate_initiator(QChar c) {
  // LEFT-TO-RIGHT, RIGHT-TO-LEFT and FIRST STRONG ISOLATE.
  return c.unicode() >= 0x2066 && c.unicode() <= 0x2068;
}

bool is_isolate_mark(QChar c) {
  return is_isolate_initiator(c) || c == kPopDirectionalIsolate;
}

// Characters that end a paragraph for the bidirectional algorithm, and with
// it every embedding, override and isolate in it.
bool ends_paragraph(QChar c) {
  switch (c.unicode()) {
    case 0x000A:
    case 0x000D:
    case 0x001C:
    case 0x001D:
    case 0x001E:
    case 0x0085:
    case 0x2029: return true;
    default: return false;
  }
}

// Appends one line of the text, isolated and balanced.
void append_isolated_line(QStringView line, QString& out) {
  if (line.isEmpty()) return;  // nothing to keep apart
  out += kFirstStrongIsolate;
  qsizetype open = 0;
  for (const QChar c : line) {
    if (is_isolate_initiator(c)) {
      ++open;
    } else if (c == kPopDirectionalIsolate) {
      if (open == 0) continue;  // would close ours
      --open;
    }
    out += c;
  }
  out += QString(open, kPopDirectionalIsolate);
  out += kPopDirectionalIsolate;
}

}  // namespace

QString isolated(const QString& text) {
  QString out;
  out.reserve(text.size() + 4);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !ends_paragraph(text[i])) continue;
    append_isolated_line(QStringView(text).mid(start, i - start), out);
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  return out;
}

qsizetype shown_length(const QString& text) {
  qsizetype marks = 0;
  for (const QChar c : text) marks += is_isolate_mark(c) ? 1 : 0;
  return code_point_count(text) - marks;
}

QString cut_shown(const QString& text, qsizetype max_length, const QString& tail) {
  if (text.size() <= max_length) return text;  // fewer units than characters allowed
  if (shown_length(text) <= max_length) return text;
  const qsizetype keep = std::max<qsizetype>(0, max_length - code_point_count(tail));
  std::vector<QChar> open;
  qsizetype taken = 0;
  qsizetype i = 0;
  const qsizetype size = text.size();
  while (i < size) {
    const QChar c = text[i];
    if (is_isolate_initiator(c)) {
      open.push_back(c);
      ++i;
      continue;
    }
    if (c == kPopDirectionalIsolate) {
      if (!open.empty()) open.pop_back();
      ++i;
      continue;
    }
    if (taken == keep) break;
    if (ends_paragraph(c)) open.clear();
    if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
    ++i;
    ++taken;
  }
  // Isolates opened just before the cut would stay empty.
  while (i > 0 && !open.empty() && is_isolate_initiator(text[i - 1])) {
    open.pop_back();
    --i;
  }
  return text.left(i) + QString(static_cast<qsizetype>(open.size()), kPopDirectionalIsolate) + tail;
}

std::optional<QString> balance_value_text(const Json* value) {
  if (value == nullptr || !(value->is_number() || value->is_string())) return std::nullopt;
  return json_text(*value);
}

QString points_label(const QString& value) {
  return isolated(value) + QStringLiteral(" pkt");
}

}  // namespace nuvelta

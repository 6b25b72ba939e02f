#include "service/shown_text.h"

#include <algorithm>
#include <cmath>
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

namespace {

bool is_bidi_control(char16_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The positions in `text` (UTF-16 indices) at which its characters begin,
// and its length at the end.
std::vector<qsizetype> code_point_starts(QStringView text) {
  std::vector<qsizetype> starts;
  starts.reserve(static_cast<std::size_t>(text.size()) + 1);
  for (qsizetype i = 0; i < text.size(); ++i) {
    starts.push_back(i);
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  starts.push_back(text.size());
  return starts;
}

// `text` with `keep` of its characters left: the first half (the larger)
// from its start, the rest from its end, "…" between.
QString middle_kept(QStringView text, const std::vector<qsizetype>& starts, std::size_t keep) {
  const std::size_t count = starts.size() - 1;
  const std::size_t head = (keep + 1) / 2;
  const std::size_t tail = keep - head;
  return text.first(starts[head]).toString() + QStringLiteral("…") +
         text.sliced(starts[count - tail]).toString();
}

}  // namespace

QString without_bidi_controls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (!is_bidi_control(c.unicode())) out += c;
  }
  return out;
}

QString cut_middle(const QString& text, qsizetype max_length) {
  if (text.size() <= max_length) return text;  // fewer units than characters allowed
  const std::vector<qsizetype> starts = code_point_starts(text);
  const std::size_t count = starts.size() - 1;
  if (count <= static_cast<std::size_t>(max_length)) return text;
  const auto keep = static_cast<std::size_t>(std::max<qsizetype>(2, max_length) - 1);
  return middle_kept(text, starts, keep);
}

QString cut_middle_to_width(const QString& text, const QString& tail, qreal width,
                            const TextWidth& measure) {
  const auto fits = [&](const QString& candidate) {
    return std::ceil(measure(candidate)) <= width;
  };
  if (fits(text)) return text;
  const bool has_tail = !tail.isEmpty() && text.endsWith(tail);
  QStringView head = QStringView(text).first(text.size() - (has_tail ? tail.size() : 0));
  // The marks that `isolated` put around the head stay around what is left.
  QString open;
  QString close;
  if (head.size() >= 2 && head.front() == kFirstStrongIsolate &&
      head.back() == kPopDirectionalIsolate) {
    open = kFirstStrongIsolate;
    close = kPopDirectionalIsolate;
    head = head.sliced(1, head.size() - 2);
  }
  const QString kept_tail = has_tail ? tail : QString();
  const std::vector<qsizetype> starts = code_point_starts(head);
  const std::size_t count = starts.size() - 1;
  const auto candidate = [&](std::size_t keep) {
    if (keep >= count) return open + head.toString() + close + kept_tail;
    return open + middle_kept(head, starts, keep) + close + kept_tail;
  };
  // The most characters that fit, never fewer than the first and the last.
  std::size_t low = std::min<std::size_t>(2, count);
  std::size_t high = count == 0 ? 0 : count - 1;
  if (low > high || !fits(candidate(low))) return candidate(low);
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(candidate(middle))) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return candidate(low);
}

std::optional<QString> balance_value_text(const Json* value) {
  if (value == nullptr || !(value->is_number() || value->is_string())) return std::nullopt;
  // An override in the value would reorder its own digits: a right-to-left
  // override before "500" shows "005".
  if (value->is_string()) return without_bidi_controls(json_text(*value));
  return json_text(*value);
}

QString points_label(const QString& value) {
  return isolated(cut_middle(value, kBalanceMaxLength)) + QStringLiteral(" pkt");
}

QString balance_label(const Json* credits) {
  if (credits == nullptr) return QStringLiteral("0 pkt");
  const std::optional<QString> value = balance_value_text(credits);
  return value ? points_label(*value) : QString();
}

}  // namespace nuvelta

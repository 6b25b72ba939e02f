#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "service/json.h"

namespace nuvelta {

// What a grid tile shows of a record, with the defaults for absent members.
// Every text from the service is isolated (`isolated`), each value on its
// own in the info line; the defaults are not.
struct TileTexts {
  QString title;        // `title`, or "Brak tytułu"
  QString info;         // "{genre} • {cost} PKT • Odtworzenia: {plays}"
  QString description;  // the short description
};

// One catalogue record, kept whole as the service sent it, together with the
// texts that the grid and the filters derive from it. Records never change
// once taken in, so what is derived is worked out once.
class MovieData {
 public:
  explicit MovieData(Json record);

  // A number that no other record made by this process has had or will have,
  // by which caches recognise a record they have seen (an address can be
  // reused once a record is freed).
  std::uint64_t serial() const { return serial_; }

  const Json& json() const { return record_; }
  // The record's `id`, or the empty string when it has none.
  const Json& id() const { return id_; }
  // The identity used to drop repeated records: `id`, or null when absent.
  const Json& identity() const { return identity_; }

  // Filter keys: the title and the description lower-cased (full Unicode
  // mapping) in UTF-8, whose byte search finds exactly the contiguous texts,
  // kept together with a NUL between them so that one search covers both and
  // no match spans the two; the genre with blanks trimmed. Absent members
  // give "".
  const std::string& search_text() const { return search_text_; }
  const QString& genre() const { return genre_; }

  const TileTexts& tile_texts() const { return tile_texts_; }

 private:
  std::uint64_t serial_;
  Json record_;
  Json id_;
  Json identity_;
  std::string search_text_;
  QString genre_;
  TileTexts tile_texts_;
};

using MovieRef = std::shared_ptr<const MovieData>;

MovieRef make_movie(Json record);

// The tile's texts for a record.
TileTexts tile_texts_for(const Json& movie);

// Carriage returns and then line feeds become blanks; a text longer than 90
// code points keeps its first 87 and gets "...".
QString short_description(const QString& description);

}  // namespace nuvelta

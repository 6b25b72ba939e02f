#pragma once

#include <QString>

#include <string_view>

#include "service/json.h"

namespace nuvelta {

// What a hot tile shows of a record.
struct HotTileTexts {
  QString title;        // the short title
  QString meta;         // "{cost} PKT • {stat_value}"
  QString description;  // the short description
};

// The tile's texts for a record of a row whose statistic is `stat_key`
// (`plays` or `views`). Absent members give "Brak tytułu", the empty
// description and 0; present ones are used as they come, in their text form,
// isolated (`isolated`), each value on its own in the meta line.
HotTileTexts hot_tile_texts(const Json& movie, std::string_view stat_key);

// The title with white space trimmed from both ends, cut to 31 code points
// and "..." when it has more than 34.
QString short_hot_title(const QString& title);
// The description trimmed, carriage returns and then line feeds turned into
// blanks, cut to 55 code points and "..." when it has more than 58.
QString short_hot_description(const QString& description);

}  // namespace nuvelta

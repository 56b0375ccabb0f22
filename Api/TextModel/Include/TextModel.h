#pragma once

#include "IRefCountImpl.h"
#include "ResultCodes.h"

#include <cstdint>
#include <string>

#define TAVRELO_TEXT_UNPAREN(...) __VA_ARGS__

namespace tavrelo {

// The user-visible texts: one getter per text (TextModelTexts.def), each
// replacing its out-parameter with the process-wide catalogue's translation
// of its English text under its context, or with the English text itself.
// Format getters take their values first and format the (translated)
// format with them; a translated format whose conversions differ from the
// English one's is ignored, and the result holds at most 2047 bytes, cut on
// a UTF-8 character boundary.
//
// The getters keep no state and only read the catalogue, which start-up
// loads before the first model exists: they run on any thread, at once.
// Every getter returns RESULT_OK. Create with `holder.Attach(new TextModel)`.
class TextModel : public virtual IRefCountImpl {
public:
    TextModel() = default;

    // Marks the model initialised; no getter depends on it.
    RESULT Initialize();

    // The product's code name, never translated.
    RESULT GetProductName(std::string& out);

#define TAVRELO_TEXT(getter, context, english) RESULT getter(std::string& out);
#define TAVRELO_FORMAT_TEXT(getter, context, format, params, values) \
    RESULT getter(TAVRELO_TEXT_UNPAREN params, std::string& out);
#define TAVRELO_PRODUCT_FORMAT_TEXT(getter, context, format) RESULT getter(std::string& out);
#include "TextModelTexts.def"

protected:
    // Destroyed by the last Release only.
    ~TextModel() override = default;

private:
    bool m_initialized = false;
};

}  // namespace tavrelo

#pragma once

#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "ResultCodes.h"
#include "TextModel.h"
#include "VantorraTextLogicProperties.h"

#include <QObject>
#include <QString>

#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The user-visible texts as read-only QString properties for the QML (the
// context property "textLogic"), one per row of
// VantorraTextLogicProperties.h, and the main dialog's window title
// (productName). Each object reads the process-wide catalogue through a text
// model of its own, with no cache: every read looks the text up again.
//
// Reference counted: the creator owns the first reference and passes no
// QObject parent, so only the last Release deletes the object. Until
// Initialize has succeeded every property reads as an empty string and each
// read logs a Severe line. The texts do not change while the program runs:
// the change signals exist for QML bindings and are never emitted.
class VantorraTextLogic : public QObject, public virtual IRefCountImpl {
    Q_OBJECT

#define TAVRELO_TEXT_LOGIC_Q_PROPERTY(property, accessor, ...) \
    Q_PROPERTY(QString property READ accessor NOTIFY property##Changed)
#define TAVRELO_TEXT_LOGIC_Q_CONSTANT(property, accessor, getter) Q_PROPERTY(QString property READ accessor CONSTANT)
    TAVRELO_TEXT_LOGIC_PROPERTIES(TAVRELO_TEXT_LOGIC_Q_PROPERTY, TAVRELO_TEXT_LOGIC_Q_CONSTANT,
                                  TAVRELO_TEXT_LOGIC_Q_PROPERTY, TAVRELO_TEXT_LOGIC_NO_ROW,
                                  TAVRELO_TEXT_LOGIC_Q_PROPERTY)
#undef TAVRELO_TEXT_LOGIC_Q_PROPERTY
#undef TAVRELO_TEXT_LOGIC_Q_CONSTANT

public:
    explicit VantorraTextLogic(QObject* parent = nullptr);

    // Gives the object a fresh text model (an earlier one is released) and
    // initialises it; 0, or the model's negative result. Takes no lock: the
    // users call it once, before anything reads the object.
    RESULT Initialize();

#define TAVRELO_TEXT_LOGIC_ACCESSOR(property, accessor, ...) QString accessor() const;
    TAVRELO_TEXT_LOGIC_PROPERTIES(TAVRELO_TEXT_LOGIC_ACCESSOR, TAVRELO_TEXT_LOGIC_ACCESSOR, TAVRELO_TEXT_LOGIC_ACCESSOR,
                                  TAVRELO_TEXT_LOGIC_NO_ROW, TAVRELO_TEXT_LOGIC_ACCESSOR)
#undef TAVRELO_TEXT_LOGIC_ACCESSOR

signals:
#define TAVRELO_TEXT_LOGIC_SIGNAL(property, ...) void property##Changed();
    TAVRELO_TEXT_LOGIC_PROPERTIES(TAVRELO_TEXT_LOGIC_SIGNAL, TAVRELO_TEXT_LOGIC_NO_ROW, TAVRELO_TEXT_LOGIC_SIGNAL,
                                  TAVRELO_TEXT_LOGIC_SIGNAL, TAVRELO_TEXT_LOGIC_NO_ROW)
#undef TAVRELO_TEXT_LOGIC_SIGNAL

public slots:
    // The catalogue's translation of message under context, or message
    // itself; needs no Initialize.
    QString pgettext(QString context, QString message);

protected:
    // Reached through the last Release only.
    ~VantorraTextLogic() override;

private:
    using TextGetter = RESULT (TextModel::*)(std::string&);

    // The text of one model getter, or an empty string (logged under
    // `function`, the accessor's name) before Initialize or on failure.
    QString ReadText(TextGetter getter, const char* function) const;
    // Logs a read before Initialize under `function`.
    bool CheckInitialized(const char* function) const;

    bool m_initialized = false;
    RefHolder<TextModel> m_textModel;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

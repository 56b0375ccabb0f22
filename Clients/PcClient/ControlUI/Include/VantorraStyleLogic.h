#pragma once

#include "IRefCountImpl.h"
#include "ResultCodes.h"
#include "VantorraStyleLogicProperties.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace tavrelo {
namespace vantorra {
namespace client {

// The product's palette, product code and share icons for the QML (the
// context property "styleLogic"), one read-only property per row of
// VantorraStyleLogicProperties.h. Every value is a constant of this edition.
//
// Reference counted: the host page owns the first reference and passes no
// QObject parent.
class VantorraStyleLogic : public QObject, public virtual IRefCountImpl {
    Q_OBJECT

#define TAVRELO_STYLE_Q_SCALE(property, value) Q_PROPERTY(double property READ property CONSTANT)
#define TAVRELO_STYLE_Q_CODE(property, value) Q_PROPERTY(int property READ property CONSTANT)
#define TAVRELO_STYLE_Q_COLOR(property, value) Q_PROPERTY(QColor property READ property CONSTANT)
#define TAVRELO_STYLE_Q_PATH(property, value) Q_PROPERTY(QString property READ property CONSTANT)
    TAVRELO_STYLE_LOGIC_PROPERTIES(TAVRELO_STYLE_Q_SCALE, TAVRELO_STYLE_Q_CODE, TAVRELO_STYLE_Q_COLOR,
                                   TAVRELO_STYLE_Q_PATH)
#undef TAVRELO_STYLE_Q_SCALE
#undef TAVRELO_STYLE_Q_CODE
#undef TAVRELO_STYLE_Q_COLOR
#undef TAVRELO_STYLE_Q_PATH

public:
    explicit VantorraStyleLogic(QObject* parent = nullptr);

    // Marks the object initialised; always 0.
    RESULT Initialize();

#define TAVRELO_STYLE_SCALE_GETTER(property, value) \
    double property() const                         \
    {                                               \
        return value;                               \
    }
#define TAVRELO_STYLE_CODE_GETTER(property, value) \
    int property() const                           \
    {                                              \
        return value;                              \
    }
#define TAVRELO_STYLE_COLOR_GETTER(property, value) \
    QColor property() const                         \
    {                                               \
        return QColor(QStringLiteral(value));       \
    }
#define TAVRELO_STYLE_PATH_GETTER(property, value) \
    QString property() const                       \
    {                                              \
        return QStringLiteral(value);              \
    }
    TAVRELO_STYLE_LOGIC_PROPERTIES(TAVRELO_STYLE_SCALE_GETTER, TAVRELO_STYLE_CODE_GETTER, TAVRELO_STYLE_COLOR_GETTER,
                                   TAVRELO_STYLE_PATH_GETTER)
#undef TAVRELO_STYLE_SCALE_GETTER
#undef TAVRELO_STYLE_CODE_GETTER
#undef TAVRELO_STYLE_COLOR_GETTER
#undef TAVRELO_STYLE_PATH_GETTER

protected:
    // Reached through the last Release only.
    ~VantorraStyleLogic() override;

private:
    bool m_initialized = false;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo

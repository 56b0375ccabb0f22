#include "StateWidgetA.h"

StateWidgetA::StateWidgetA(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormStateA"));
    setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
}

StateWidgetA::~StateWidgetA() = default;

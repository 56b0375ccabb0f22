#pragma once

#include "IState.h"

#include <QWidget>

// The main dialog's page. Until the QML scene is hosted here it shows a
// plain white area.
class StateWidgetA : public QWidget, public IState {
    Q_OBJECT

public:
    explicit StateWidgetA(QWidget* parent);
    ~StateWidgetA() override;

    void OnShow() override {}
    void OnHide() override {}
    void OnEnter() override {}
    void OnExit() override {}
    void OnResize() override {}
};

#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class LeaveFirstAutoConnectDlg;
}

// The notice at the end of a first run that started with an automatic
// connection: the program stays installed. A fixed, unresizable form; the
// owner puts the catalogue's texts in.
class LeaveFirstAutoConnectDlg : public QDialog {
    Q_OBJECT

public:
    explicit LeaveFirstAutoConnectDlg(QWidget* parent = nullptr);
    ~LeaveFirstAutoConnectDlg() override;

    void SetTopText(const QString& text);
    void SetMainText(const QString& text);

private:
    std::unique_ptr<Ui::LeaveFirstAutoConnectDlg> m_ui;
};

/*
 * A dialog showing two texts its caller sets before running it.
 */
#include "LeaveFirstAutoConnectDlg.h"

#include "ui_LeaveFirstAutoConnectDlg.h"

LeaveFirstAutoConnectDlg::LeaveFirstAutoConnectDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::LeaveFirstAutoConnectDlg>())
{
    m_ui->setupUi(this);
}

// Defaulted here, where the form class is complete, as unique_ptr needs to delete it.
LeaveFirstAutoConnectDlg::~LeaveFirstAutoConnectDlg() = default;

void LeaveFirstAutoConnectDlg::SetTopText(const QString& text)
{
    m_ui->mTextTop->setText(text);
}

void LeaveFirstAutoConnectDlg::SetMainText(const QString& text)
{
    m_ui->mTextMain->setText(text);
}

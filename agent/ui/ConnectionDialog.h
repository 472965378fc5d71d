// Dialog 104, "Select Connection Type": the user types the viewer's address
// (dotted IPv4 text or a host name) or picks one from the history. A host name
// is resolved on the spot and replaced by its dotted address.
//
// Runs on the user-interface thread; the name lookup blocks it until the
// resolver answers.
#pragma once

#include <QDialog>
#include <string>

class CAddressHistory;
class QComboBox;
class QLabel;

class CConnectionDialog : public QDialog {
    Q_OBJECT
public:
    // Results of Run().
    static constexpr int kConnect = 1;
    static constexpr int kCancel = 2;

    // history is reloaded from historyPath when the dialog opens (a file
    // longer than a load takes is noted on stderr, the agent's log); on
    // kConnect *addressText holds the accepted address. All must outlive the
    // dialog.
    CConnectionDialog(CAddressHistory& history, std::string historyPath, QString* addressText,
                      QWidget* parent = nullptr);

    // Runs the dialog modally, full screen: kConnect when an address was
    // accepted, kCancel otherwise.
    int Run();

    QComboBox* AddressBox() const { return m_address; }
    QString StatusText() const;

    // The "Connect" command: empty text does nothing; dotted text that fits a
    // run is accepted as typed; any other text is looked up as a host name
    // (status 306), accepted as its dotted address or refused (status 305).
    void OnConnect();

    // Escape and anything else that rejects: "Cancel".
    void reject() override;

protected:
    // The window manager's close button stands for the device's done button,
    // which is "Connect" here: the address check runs and the dialog stays
    // open unless it accepts.
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadHistory();
    void SetStatusText(int stringId);

    CAddressHistory& m_history;
    const std::string m_historyPath;
    QString* m_addressText;
    QComboBox* m_address = nullptr;
    QLabel* m_status = nullptr;
};

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>cevistrel</name>
    <message>
        <source>Tools</source>
        <translation>Extras</translation>
    </message>
    <message>
        <source>Failed to connect to the viewer.</source>
        <translation>Verbindung zum Viewer fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Connection established.</source>
        <translation>Verbindung hergestellt.</translation>
    </message>
    <message>
        <source>Disconnected with viewer.</source>
        <translation>Verbindung zum Viewer getrennt.</translation>
    </message>
    <message>
        <source>Connecting viewer...</source>
        <translation>Verbindung zum Viewer wird hergestellt...</translation>
    </message>
    <message>
        <source>Failed to connect this address. Please input valid address.</source>
        <translation>Verbindung zu dieser Adresse fehlgeschlagen. Bitte eine gültige Adresse eingeben.</translation>
    </message>
    <message>
        <source>Try to parse to address...</source>
        <translation>Adresse wird aufgelöst...</translation>
    </message>
    <message>
        <source>Waiting for the viewer...</source>
        <translation>Warten auf den Viewer...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Screen: %1, at most every %2 ms</source>
        <translation>Bildschirm: %1, höchstens alle %2 ms</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>About Vistrel</source>
        <translation>Über Vistrel</translation>
    </message>
    <message>
        <source>Select Connection Type</source>
        <translation>Verbindungsart wählen</translation>
    </message>
    <message>
        <source>Connect to this PC:</source>
        <translation>Mit diesem PC verbinden:</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>cevistrel</name>
    <message>
        <source>Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to the viewer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection established.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected with viewer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting viewer...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect this address. Please input valid address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try to parse to address...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the viewer...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen: %1, at most every %2 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Vistrel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Connection Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to this PC:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

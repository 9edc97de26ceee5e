<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>wizard::texts</name>
    <message>
        <source>Tavik Aktualisierungsprogramm</source>
        <translation>Tavik Update Program</translation>
    </message>
    <message>
        <source>Tavik Aktualisierungsprogramm V1.04</source>
        <translation>Tavik Update Program V1.04</translation>
    </message>
    <message>
        <source>Einleitung</source>
        <translation>Introduction</translation>
    </message>
    <message>
        <source>Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer Tavik. Betätigen Sie bitte den Schalter &apos;Starten&apos;.</source>
        <translation>Welcome! This wizard will help you update your Tavik. Please press the &apos;Start&apos; button.</translation>
    </message>
    <message>
        <source>Gleiche Version ebenfalls aktualisieren</source>
        <translation>Update even if the version is the same</translation>
    </message>
    <message>
        <source>Nur Firmware aktualisieren</source>
        <translation>Update the firmware only</translation>
    </message>
    <message>
        <source>Um den Assistenten zu starten betätigen Sie bitte den Schalter &quot;Starten&quot;. Wenn Sie den Assistenten nicht starten wollen, so können Sie diesen Assistenten mit dem Schalter &quot;Abbrechen&quot; beenden!</source>
        <translation>To start the wizard, please press the &quot;Start&quot; button. If you do not want to start the wizard, you can close it with the &quot;Cancel&quot; button!</translation>
    </message>
    <message>
        <source>Verbinden</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Gehen Sie bitte wie folgt vor:</source>
        <translation>Please proceed as follows:</translation>
    </message>
    <message>
        <source>1. Verbinden Sie die Corvane über das USB-Kabel mit dem PC und schließen Sie die Corvane an das Netzteil (Trafo) an.</source>
        <translation>1. Connect the Corvane to the PC with the USB cable and connect the Corvane to its power supply (transformer).</translation>
    </message>
    <message>
        <source>2. Schließen Sie eine Tavik an der Rückmelder-Buchse an.</source>
        <translation>2. Connect a Tavik to the feedback socket.</translation>
    </message>
    <message>
        <source>3. Betätigen Sie den Schalter &quot;Weiter&quot;.</source>
        <translation>3. Press the &quot;Next&quot; button.</translation>
    </message>
    <message>
        <source>Bitte folgen Sie den obigen Anweisungen!</source>
        <translation>Please follow the instructions above!</translation>
    </message>
    <message>
        <source>Aktualisierung</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Im Moment wird die Tavik aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. Bitte warten Sie, bis die Aktualisierung abgeschlossen wurde.   </source>
        <translation>The Tavik is being updated now. You can follow the progress in the bar below. Please wait until the update has finished.</translation>
    </message>
    <message>
        <source>Fortschritt</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Das Abbrechen dieses Vorgangs ist nicht möglich.</source>
        <translation>This operation cannot be cancelled.</translation>
    </message>
    <message>
        <source>Erfolgreich</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>Gratulation! Sie haben die Aktualisierung der Tavik erfolgreich abgeschlossen. Um den Assistenten zu beenden, betätigen Sie bitte den Schalter &quot;Schließen&quot;.   </source>
        <translation>Congratulations! You have successfully completed the update of the Tavik. To close the wizard, please press the &quot;Close&quot; button.</translation>
    </message>
    <message>
        <source>Um den Assistenten zu beenden, drücken Sie bitte den Schalter &quot;Schließen&quot;. Wenn Sie die Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter &quot;Erneut starten&quot;!</source>
        <translation>To close the wizard, please press the &quot;Close&quot; button. If you want to carry out the update again, please press the &quot;Restart&quot; button!</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter &quot;Erneut starten&quot;!</source>
        <translation>Unfortunately, the update could not be completed successfully! We recommend that you start the update again. To do so, please press the &quot;Restart&quot; button!</translation>
    </message>
    <message>
        <source>Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter &quot;Abbrechen&quot;. Um die Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter &quot;Erneut starten&quot;!</source>
        <translation>To close the wizard anyway, please press the &quot;Cancel&quot; button. To carry out the update again, please press the &quot;Restart&quot; button!</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Erneu&amp;t starten</source>
        <translation>&amp;Restart</translation>
    </message>
    <message>
        <source>&amp;Starten</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Wei&amp;ter</source>
        <translation>&amp;Next</translation>
    </message>
    <message>
        <source>&amp;Schließen</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Im Moment läuft die Aktualisierung!<byte value="xd"/>Das Abbrechen ist daher derzeit nicht möglich!</source>
        <translation>An update is in progress!<byte value="xd"/>It cannot be cancelled at the moment!</translation>
    </message>
    <message>
        <source>Die Tavik wird gerade aktualisiert.</source>
        <translation>The Tavik is being updated.</translation>
    </message>
    <message>
        <source>Unbekannter Fehler</source>
        <translation>Unknown error</translation>
    </message>
</context>
</TS>

"""The Tavik display-text blocks: 4096 bytes each, written to flash from 0x6C00.

Layout of a block (addresses are flash addresses; unused bytes are 0xFF):
  0x6C00  resource table, one 128-byte segment:
          +0x00  "TVTX"
          +0x04  format version (1)
          +0x05  number of languages (4)
          +0x06  number of texts per language
          +0x07  0x00
          +0x08  software version, major and minor byte (01 04)
          +0x0A  CRC-16/CCITT (initial 0xFFFF) of 0x6C80-0x7BFF, little-endian
          +0x0C  four bytes 0x00
          +0x10  one 20-byte entry per language: code (3 ASCII letters), character set
                 (0 = Windows-1252, 1 = Windows-1250, 2 = Windows-1251), address of the language's text
                 table (16 bits, little-endian), length of the language's section (16 bits, little-endian),
                 the language's own name, zero-terminated in 12 bytes
  0x6C80  the languages' sections one after the other, each starting on a 128-byte segment boundary:
          the text table (the 16-bit address of each text, little-endian), then the texts,
          zero-terminated, in the language's character set

A text is at most 20 characters: one line of the display.
"""

BLOCK_ADDRESS = 0x6C00
BLOCK_SIZE = 4096
SEGMENT_SIZE = 128
MAX_TEXT_LENGTH = 20

# Language code -> (character set number, Python codec, own name, column in TEXTS)
LANGUAGES = {
    "DEU": (0, "cp1252", "Deutsch", 0),
    "ENG": (0, "cp1252", "English", 1),
    "FRA": (0, "cp1252", "Français", 2),
    "ITA": (0, "cp1252", "Italiano", 3),
    "NED": (0, "cp1252", "Nederlands", 4),
    "ESP": (0, "cp1252", "Español", 5),
    "POR": (0, "cp1252", "Português", 6),
    "DAE": (0, "cp1252", "Dansk", 7),
    "SKA": (0, "cp1252", "Norsk", 8),  # the Scandinavian set: Norwegian beside Danish and Swedish
    "SVE": (0, "cp1252", "Svenska", 9),
    "CES": (1, "cp1250", "Čeština", 10),
    "MAG": (1, "cp1250", "Magyar", 11),
    "POL": (1, "cp1250", "Polski", 12),
    "SLO": (1, "cp1250", "Slovenčina", 13),
    "RUS": (2, "cp1251", "Русский", 14),
}

# Block resource name -> its four languages, in table order.
BLOCKS = {
    "DEU_ENG_FRA_IT": ("DEU", "ENG", "FRA", "ITA"),
    "CES_MAG_POL_SLO": ("CES", "MAG", "POL", "SLO"),
    "DAE_SKA_SVE_ENG": ("DAE", "SKA", "SVE", "ENG"),
    "ENG_ITA_POL_RUS": ("ENG", "ITA", "POL", "RUS"),
    "NED_ENG_DEU_FRA": ("NED", "ENG", "DEU", "FRA"),
    "NED_ESP_POR_ENG": ("NED", "ESP", "POR", "ENG"),
}

# One line per text, the languages in LANGUAGES column order:
# DEU | ENG | FRA | ITA | NED | ESP | POR | DAE | SKA | SVE | CES | MAG | POL | SLO | RUS
TEXTS = """
Lok|Loco|Loco|Loco|Loc|Locomotora|Locomotiva|Lok|Lok|Lok|Lokomotiva|Mozdony|Lokomotywa|Lokomotíva|Локомотив
Lokliste|Loco list|Liste des locos|Elenco loco|Loclijst|Lista de locos|Lista de locos|Lokliste|Lokliste|Loklista|Seznam lokomotiv|Mozdonylista|Lista lokomotyw|Zoznam lokomotív|Список локомотивов
Neue Lok|New loco|Nouvelle loco|Nuova locomotiva|Nieuwe loc|Nueva locomotora|Nova locomotiva|Ny lok|Ny lok|Nytt lok|Nová lokomotiva|Új mozdony|Nowa lokomotywa|Nová lokomotíva|Новый локомотив
Lok löschen|Delete loco|Effacer loco|Cancella loco|Loc wissen|Borrar locomotora|Apagar locomotiva|Slet lok|Slett lok|Radera lok|Smazat lokomotivu|Mozdony törlése|Usuń lokomotywę|Zmazať lokomotívu|Удалить локомотив
Lokadresse|Loco address|Adresse loco|Indirizzo loco|Locadres|Dirección loco|Endereço loco|Lokadresse|Lokadresse|Lokadress|Adresa lokomotivy|Mozdonycím|Adres lokomotywy|Adresa lokomotívy|Адрес локомотива
Lokname|Loco name|Nom loco|Nome loco|Locnaam|Nombre loco|Nome loco|Loknavn|Loknavn|Loknamn|Název lokomotivy|Mozdonynév|Nazwa lokomotywy|Názov lokomotívy|Имя локомотива
Fahrstufen|Speed steps|Crans de vitesse|Gradini velocità|Rijstappen|Pasos de velocidad|Passos velocidade|Kørselstrin|Kjøretrinn|Körsteg|Rychlostní stupně|Sebességfokozat|Stopnie prędkości|Rýchlostné stupne|Шаги скорости
Vorwärts|Forward|Avant|Avanti|Vooruit|Adelante|Frente|Fremad|Forover|Framåt|Vpřed|Előre|Do przodu|Vpred|Вперёд
Rückwärts|Reverse|Arrière|Indietro|Achteruit|Atrás|Trás|Bagud|Bakover|Bakåt|Vzad|Hátra|Do tyłu|Vzad|Назад
Funktionen|Functions|Fonctions|Funzioni|Functies|Funciones|Funções|Funktioner|Funksjoner|Funktioner|Funkce|Funkciók|Funkcje|Funkcie|Функции
Weiche|Turnout|Aiguillage|Scambio|Wissel|Desvío|Agulha|Sporskifte|Sporveksel|Växel|Výhybka|Váltó|Zwrotnica|Výhybka|Стрелка
Gerade|Straight|Tout droit|Corretto|Recht|Recto|Direto|Ligeud|Rett|Rakt|Přímo|Egyenes|Prosto|Priamo|Прямо
Abzweig|Diverging|Déviée|Deviato|Afbuigend|Desviado|Desviado|Afvigende|Avvikende|Avvikande|Odbočka|Kitérő|Zwrot|Odbočka|Отвод
Fahrstraße|Route|Itinéraire|Itinerario|Rijweg|Itinerario|Itinerário|Togvej|Togvei|Tågväg|Vlaková cesta|Vágányút|Przebieg|Vlaková cesta|Маршрут
Rückmelder|Feedback|Rétrosignal|Retrosegnale|Terugmelder|Retroseñal|Retorno|Tilbagemelder|Tilbakemelder|Återmatning|Zpětné hlášení|Visszajelző|Sprzężenie|Spätné hlásenie|Обратная связь
Nothalt|Emergency stop|Arrêt d'urgence|Arresto emergenza|Noodstop|Parada emergencia|Paragem emergência|Nødstop|Nødstopp|Nödstopp|Nouzové zastavení|Vészleállítás|Zatrzymanie awar.|Núdzové zastavenie|Аварийная остановка
Gleisspannung ein|Track power on|Voie sous tension|Binario alimentato|Railspanning aan|Vía con tensión|Via com tensão|Sporspænding til|Sporspenning på|Spårspänning på|Napětí v koleji zap|Sínfeszültség be|Zasilanie toru wł.|Napätie v koľaji zap|Питание пути вкл.
Gleisspannung aus|Track power off|Voie hors tension|Binario spento|Railspanning uit|Vía sin tensión|Via sem tensão|Sporspænding fra|Sporspenning av|Spårspänning av|Napětí v koleji vyp|Sínfeszültség ki|Zasilanie toru wył.|Napätie v koľaji vyp|Питание пути выкл.
Kurzschluss!|Short circuit!|Court-circuit !|Cortocircuito!|Kortsluiting!|¡Cortocircuito!|Curto-circuito!|Kortslutning!|Kortslutning!|Kortslutning!|Zkrat!|Rövidzárlat!|Zwarcie!|Skrat!|Короткое замыкание!
Programmieren|Programming|Programmation|Programmazione|Programmeren|Programación|Programação|Programmering|Programmering|Programmering|Programování|Programozás|Programowanie|Programovanie|Программирование
CV lesen|Read CV|Lire CV|Leggi CV|CV lezen|Leer CV|Ler CV|Læs CV|Les CV|Läs CV|Číst CV|CV olvasása|Odczyt CV|Čítať CV|Чтение CV
CV schreiben|Write CV|Écrire CV|Scrivi CV|CV schrijven|Escribir CV|Escrever CV|Skriv CV|Skriv CV|Skriv CV|Zapsat CV|CV írása|Zapis CV|Zapísať CV|Запись CV
Programmiergleis|Programming track|Voie de programm.|Binario di progr.|Programmeerspoor|Vía de programación|Via de programação|Programmeringsspor|Programmeringsspor|Programmeringsspår|Programovací kolej|Programozó vágány|Tor programowania|Programovacia koľaj|Путь программ.
Hauptgleis|Main track|Voie principale|Binario principale|Hoofdspoor|Vía principal|Via principal|Hovedspor|Hovedspor|Huvudspår|Hlavní kolej|Fővonal|Tor główny|Hlavná koľaj|Главный путь
Wert|Value|Valeur|Valore|Waarde|Valor|Valor|Værdi|Verdi|Värde|Hodnota|Érték|Wartość|Hodnota|Значение
Einstellungen|Settings|Réglages|Impostazioni|Instellingen|Ajustes|Configurações|Indstillinger|Innstillinger|Inställningar|Nastavení|Beállítások|Ustawienia|Nastavenia|Настройки
Sprache|Language|Langue|Lingua|Taal|Idioma|Idioma|Sprog|Språk|Språk|Jazyk|Nyelv|Język|Jazyk|Язык
Kontrast|Contrast|Contraste|Contrasto|Contrast|Contraste|Contraste|Kontrast|Kontrast|Kontrast|Kontrast|Kontraszt|Kontrast|Kontrast|Контраст
Beleuchtung|Backlight|Rétroéclairage|Retroilluminazione|Verlichting|Retroiluminación|Retroiluminação|Baggrundslys|Bakgrunnslys|Bakgrundsljus|Podsvícení|Háttérvilágítás|Podświetlenie|Podsvietenie|Подсветка
Tastensperre|Key lock|Verrouillage|Blocco tasti|Toetsblokkering|Bloqueo teclas|Bloqueio teclas|Tastelås|Tastelås|Knapplås|Zámek kláves|Billentyűzár|Blokada klawiszy|Zámok klávesov|Блокировка клавиш
Doppeltraktion|Double heading|Double traction|Doppia trazione|Dubbeltractie|Doble tracción|Dupla tração|Dobbelttræk|Dobbeltrekk|Dubbeldragning|Dvojtrakce|Kettős vontatás|Podwójna trakcja|Dvojitá trakcia|Двойная тяга
Rangiergang|Shunting mode|Mode manœuvre|Modo manovra|Rangeerstand|Modo maniobras|Modo manobras|Rangergang|Skiftemodus|Växlingsläge|Posunovací režim|Tolatás|Tryb manewrowy|Posunovací režim|Маневровый режим
Werkseinstellung|Factory reset|Réglages d'usine|Ripristino fabbrica|Fabrieksinstelling|Ajustes de fábrica|Repor de fábrica|Fabriksindstilling|Fabrikkinnstilling|Fabriksinställning|Tovární nastavení|Gyári beállítás|Ustawienia fabr.|Výrobné nastavenie|Заводские настройки
Zurückgesetzt|Reset done|Réinitialisé|Ripristinato|Teruggezet|Restablecido|Reposto|Nulstillet|Tilbakestilt|Återställt|Obnoveno|Visszaállítva|Zresetowano|Obnovené|Сброшено
Speichern|Save|Enregistrer|Salva|Opslaan|Guardar|Guardar|Gem|Lagre|Spara|Uložit|Mentés|Zapisz|Uložiť|Сохранить
Abbrechen|Cancel|Annuler|Annulla|Annuleren|Cancelar|Cancelar|Annuller|Avbryt|Avbryt|Zrušit|Mégse|Anuluj|Zrušiť|Отмена
OK|OK|OK|OK|OK|OK|OK|OK|OK|OK|OK|OK|OK|OK|OK
Ja|Yes|Oui|Sì|Ja|Sí|Sim|Ja|Ja|Ja|Ano|Igen|Tak|Áno|Да
Nein|No|Non|No|Nee|No|Não|Nej|Nei|Nej|Ne|Nem|Nie|Nie|Нет
Fehler|Error|Erreur|Errore|Fout|Error|Erro|Fejl|Feil|Fel|Chyba|Hiba|Błąd|Chyba|Ошибка
Bitte warten...|Please wait...|Patientez...|Attendere...|Even geduld...|Espere...|Aguarde...|Vent venligst...|Vennligst vent...|Vänta...|Čekejte...|Kérem várjon...|Proszę czekać...|Čakajte...|Подождите...
Keine Verbindung|No connection|Pas de connexion|Nessuna connessione|Geen verbinding|Sin conexión|Sem ligação|Ingen forbindelse|Ingen forbindelse|Ingen anslutning|Bez spojení|Nincs kapcsolat|Brak połączenia|Bez spojenia|Нет связи
Zentrale belegt|Station busy|Centrale occupée|Centrale occupata|Centrale bezet|Central ocupada|Central ocupada|Central optaget|Sentral opptatt|Centralen upptagen|Centrála obsazena|Központ foglalt|Centrala zajęta|Centrála obsadená|Центр занят
Nicht gefunden|Not found|Introuvable|Non trovato|Niet gevonden|No encontrado|Não encontrado|Ikke fundet|Ikke funnet|Hittades inte|Nenalezeno|Nem található|Nie znaleziono|Nenájdené|Не найдено
Speicher voll|Memory full|Mémoire pleine|Memoria piena|Geheugen vol|Memoria llena|Memória cheia|Hukommelse fuld|Minnet er fullt|Minnet fullt|Paměť plná|Memória megtelt|Pamięć pełna|Pamäť plná|Память заполнена
Version|Version|Version|Versione|Versie|Versión|Versão|Version|Versjon|Version|Verze|Verzió|Wersja|Verzia|Версия
Software|Software|Logiciel|Software|Software|Software|Software|Software|Programvare|Programvara|Software|Szoftver|Oprogramowanie|Softvér|ПО
Info|Info|Info|Info|Info|Info|Info|Info|Info|Info|Info|Infó|Info|Info|Инфо
Geschwindigkeit|Speed|Vitesse|Velocità|Snelheid|Velocidad|Velocidade|Hastighed|Hastighet|Hastighet|Rychlost|Sebesség|Prędkość|Rýchlosť|Скорость
Licht|Light|Feux|Luci|Licht|Luces|Luzes|Lys|Lys|Ljus|Světla|Világítás|Światła|Svetlá|Свет
Sound|Sound|Son|Suono|Geluid|Sonido|Som|Lyd|Lyd|Ljud|Zvuk|Hang|Dźwięk|Zvuk|Звук
Lok auswählen|Select loco|Choisir loco|Scegli loco|Loc kiezen|Elegir loco|Escolher loco|Vælg lok|Velg lok|Välj lok|Vybrat lokomotivu|Mozdony választása|Wybierz lokomotywę|Vybrať lokomotívu|Выбор локомотива
Lok übernehmen|Take over loco|Reprendre loco|Rileva loco|Loc overnemen|Tomar loco|Assumir loco|Overtag lok|Overta lok|Ta över lok|Převzít lokomotivu|Mozdony átvétele|Przejmij lokomotywę|Prevziať lokomotívu|Перехват локомотива
Adresse belegt|Address in use|Adresse occupée|Indirizzo occupato|Adres bezet|Dirección ocupada|Endereço ocupado|Adresse optaget|Adresse opptatt|Adressen upptagen|Adresa obsazena|Cím foglalt|Adres zajęty|Adresa obsadená|Адрес занят
Ungültige Adresse|Invalid address|Adresse invalide|Indirizzo non valido|Ongeldig adres|Dirección no válida|Endereço inválido|Ugyldig adresse|Ugyldig adresse|Ogiltig adress|Neplatná adresa|Érvénytelen cím|Błędny adres|Neplatná adresa|Неверный адрес
Keine Lok|No loco|Aucune loco|Nessuna loco|Geen loc|Ninguna loco|Nenhuma loco|Ingen lok|Ingen lok|Inget lok|Žádná lokomotiva|Nincs mozdony|Brak lokomotywy|Žiadna lokomotíva|Нет локомотива
"""


def text_rows():
    rows = [line.split("|") for line in TEXTS.strip().splitlines()]
    for row in rows:
        assert len(row) == len(LANGUAGES), row
        assert all(0 < len(text) <= MAX_TEXT_LENGTH for text in row), row
    return rows


def crc16_ccitt(data, crc=0xFFFF):
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def language_section(code, section_address):
    charset, codec, _, column = LANGUAGES[code]
    texts = [row[column].encode(codec) + b"\0" for row in text_rows()]
    table = bytearray()
    address = section_address + 2 * len(texts)
    for text in texts:
        table += address.to_bytes(2, "little")
        address += len(text)
    return bytes(table) + b"".join(texts)


def build_block(languages, version):
    block = bytearray(b"\xff" * BLOCK_SIZE)
    entries = bytearray()
    offset = SEGMENT_SIZE
    for code in languages:
        charset, codec, name, _ = LANGUAGES[code]
        section = language_section(code, BLOCK_ADDRESS + offset)
        assert offset + len(section) <= BLOCK_SIZE, code
        block[offset:offset + len(section)] = section
        own_name = name.encode(codec)
        assert len(own_name) < 12
        entries += code.encode("ascii") + bytes((charset,))
        entries += (BLOCK_ADDRESS + offset).to_bytes(2, "little") + len(section).to_bytes(2, "little")
        entries += own_name + bytes(12 - len(own_name))
        offset += -(-len(section) // SEGMENT_SIZE) * SEGMENT_SIZE
    header = b"TVTX" + bytes((1, len(languages), len(text_rows()), 0, version >> 8, version & 0xFF))
    header += crc16_ccitt(block[SEGMENT_SIZE:]).to_bytes(2, "little") + bytes(4) + entries
    block[:len(header)] = header
    return bytes(block)


def non_empty_segments(block):
    return sum(1 for s in range(0, len(block), SEGMENT_SIZE)
               if any(b != 0xFF for b in block[s:s + SEGMENT_SIZE]))

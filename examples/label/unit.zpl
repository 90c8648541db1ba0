^XA
^FX A 50 x 30 mm label at 203 dpi: the serial number, the CMEI and a QR code of the serial.
^FX Placeholders stand in field data only, where a value is text.
^CI28
^FO24,24^A0N,36,36^FD{SN}^FS
^FO24,72^A0N,24,24^FDCMEI {CMEI}^FS
^FO24,104^A0N,20,20^FD{date}  {label}^FS
^FO250,16^BQN,2,4^FDQA,{SN}^FS
^XZ

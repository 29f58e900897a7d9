/* The toolkit's default fonts, linked into the program as read-only data and
   read in place: DejaVu Sans (proportional) and DejaVu Sans Mono (monospace). */
    .section .rodata
    .balign 16
    .global orvik_font_dejavu_sans
    .global orvik_font_dejavu_sans_end
orvik_font_dejavu_sans:
    .incbin "DejaVuSans.ttf"
orvik_font_dejavu_sans_end:
    .byte 0

    .balign 16
    .global orvik_font_dejavu_sans_mono
    .global orvik_font_dejavu_sans_mono_end
orvik_font_dejavu_sans_mono:
    .incbin "DejaVuSansMono.ttf"
orvik_font_dejavu_sans_mono_end:
    .byte 0
    .section .note.GNU-stack,"",%progbits

/* The window icon's PNG bytes, linked into the program. */
    .section .rodata
    .balign 16
    .global quillon_window_icon_png
    .global quillon_window_icon_png_end
quillon_window_icon_png:
    .incbin "quillon-icon.png"
quillon_window_icon_png_end:
    .byte 0
    .section .note.GNU-stack,"",%progbits

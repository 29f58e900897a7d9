/* The bundled font files, linked into the program as read-only data.
   Inter (upright variable face) sets Latin text; the Noto Sans CJK
   collection supplies Chinese text. Both are read in place, never copied. */
    .section .rodata
    .balign 16
    .global quillon_font_inter
    .global quillon_font_inter_end
quillon_font_inter:
    .incbin "Inter-roman.var.ttf"
quillon_font_inter_end:
    .byte 0

    .balign 16
    .global quillon_font_noto_cjk
    .global quillon_font_noto_cjk_end
quillon_font_noto_cjk:
    .incbin "NotoSansCJK-Regular.ttc"
quillon_font_noto_cjk_end:
    .byte 0
    .section .note.GNU-stack,"",%progbits

# -*- coding: utf-8 -*-
"""The label table: English text -> Chinese text."""

LABELS = {
    "Tarnwick": "塔恩维克",
    "Show language": "显示语言",
    "Chinese": "中文",
}


def translate(text):
    return LABELS.get(text, text)

var t = "__QM_STYLE_NONCE_7b2e__";

package app.ovra.engine.content;

/** What a painting operator puts on the page. */
public enum PaintKind {
    /** Text showing (Tj, TJ, ', "). */
    TEXT,
    /** An image XObject or an inline image. */
    IMAGE,
    /** A painted path or a shading (sh). */
    PATH,
    /** A form XObject (its inner painting is attributed to the Do operator). */
    FORM
}

package app.ovra.engine.autotag;

import app.ovra.engine.content.Box;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;

/**
 * A structure element to be written: its type, children, the operators of one page whose content it owns, and
 * the attributes it needs. A lazy node joins its parent's kids when its first content is marked (so an inline
 * link or a nested list sits between its parent's own content in content order); every other node joins in
 * the order the layout creates it, which is reading order.
 */
final class Node {
    final String type;
    final List<Node> kids = new ArrayList<>();
    /** Operators (indices on {@link #page}) whose content this element owns. */
    final List<Integer> ops = new ArrayList<>();
    /** For each of {@link #ops}, its position in the document's reading order. */
    final List<Integer> ranks = new ArrayList<>();
    PageModel page;
    Node parent;
    boolean lazy;
    /**
     * The element this node continues (a paragraph carried on in the next column or on the next page): it
     * writes no element of its own, its content goes to that one.
     */
    Node sameAs;
    String alt;
    String actualText;
    /** "Column", "Row" or "Both" for header cells. */
    String scope;
    /** For a list: how its items are labelled (Disc, Circle, Square, Decimal, LowerAlpha, …). */
    String listNumbering;
    Box bbox;
    /** For a line of recognised text: its index in the page's recognised lines; -1 otherwise. */
    int ocrLine = -1;
    /** Annotations referenced by OBJR, in order. */
    final List<COSDictionary> annotations = new ArrayList<>();

    Node(String type) {
        this.type = type;
    }

    Node add(Node kid) {
        kid.parent = this;
        kids.add(kid);
        return kid;
    }

    Node child(String type) {
        return add(new Node(type));
    }

    /** Takes the content of operator {@code op}, read at position {@code rank}. */
    void own(int op, int rank) {
        ops.add(op);
        ranks.add(rank);
    }

    Node on(PageModel p) {
        this.page = p;
        return this;
    }

    /** This node and all below it, parents first. */
    void walk(java.util.function.Consumer<Node> visit) {
        visit.accept(this);
        for (Node k : kids) {
            k.walk(visit);
        }
    }
}

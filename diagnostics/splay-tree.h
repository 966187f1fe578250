// An ordered map kept as a splay tree: the node found by a lookup or an
// insertion (or the last node visited) is rotated to the root, so keys
// visited in order are found near the root.  For the diagnostics' edit
// context; any unit of the diagnostics subsystem may include it.
//
// Keys and values are plain values (pointers or integers) handed to the
// optional deleters when a node goes.  Nothing recurses: keys inserted in
// order make a path as deep as the tree is large, so splaying, walking and
// destruction all work with parent links or rotations.
#ifndef XOL_DIAGNOSTICS_SPLAY_TREE_H
#define XOL_DIAGNOSTICS_SPLAY_TREE_H

#include <cstddef>

template <typename KEY_TYPE, typename VALUE_TYPE>
class typed_splay_tree {
 public:
  typedef int (*compare_fn)(KEY_TYPE, KEY_TYPE);
  typedef void (*delete_key_fn)(KEY_TYPE);
  typedef void (*delete_value_fn)(VALUE_TYPE);
  typedef int (*foreach_fn)(KEY_TYPE, VALUE_TYPE, void *);

  typed_splay_tree(compare_fn comp, delete_key_fn delete_key, delete_value_fn delete_value)
      : m_root(nullptr), m_comp(comp), m_delete_key(delete_key), m_delete_value(delete_value) {}
  ~typed_splay_tree();
  typed_splay_tree(const typed_splay_tree &) = delete;
  typed_splay_tree &operator=(const typed_splay_tree &) = delete;

  // The value of KEY, or a value-initialized one.
  VALUE_TYPE lookup(KEY_TYPE key);
  // The value of the smallest key greater than KEY, or a value-initialized
  // one; *FOUND_KEY (when given) receives that key.
  VALUE_TYPE successor(KEY_TYPE key, KEY_TYPE *found_key = nullptr);
  // Maps KEY to VALUE; an old value of KEY goes to the value deleter.
  void insert(KEY_TYPE key, VALUE_TYPE value);
  // Calls FN on each entry in increasing key order until it returns
  // non-zero; that result, else 0.  FN must not change the tree.
  int foreach(foreach_fn fn, void *user_data) const;
  bool empty() const { return m_root == nullptr; }

 private:
  // Invariant: a node's parent link names the node whose LEFT or RIGHT
  // points to it (null for the root); keys in LEFT are smaller and keys
  // in RIGHT greater.
  struct node {
    KEY_TYPE key;
    VALUE_TYPE value;
    node *left;
    node *right;
    node *parent;
  };

  void rotate_up(node *x);
  void splay_node(node *x);
  // Splays the node of KEY, or the last node visited looking for it, and
  // returns the comparison of KEY with the new root's key.
  int splay(KEY_TYPE key);
  void delete_node(node *n);

  node *m_root;
  compare_fn m_comp;
  delete_key_fn m_delete_key;
  delete_value_fn m_delete_value;
};

template <typename K, typename V>
typed_splay_tree<K, V>::~typed_splay_tree() {
  // Right rotations bring every left child up until the node has none;
  // then it goes and its right subtree takes its place.  Linear, with no
  // stack.
  node *n = m_root;
  while (n) {
    if (n->left) {
      node *l = n->left;
      n->left = l->right;
      l->right = n;
      n = l;
    } else {
      node *next = n->right;
      delete_node(n);
      n = next;
    }
  }
  m_root = nullptr;
}

template <typename K, typename V>
void typed_splay_tree<K, V>::delete_node(node *n) {
  if (m_delete_key)
    m_delete_key(n->key);
  if (m_delete_value)
    m_delete_value(n->value);
  delete n;
}

// One rotation lifting X above its parent.
template <typename K, typename V>
void typed_splay_tree<K, V>::rotate_up(node *x) {
  node *p = x->parent;
  node *g = p->parent;
  if (p->left == x) {
    p->left = x->right;
    if (x->right)
      x->right->parent = p;
    x->right = p;
  } else {
    p->right = x->left;
    if (x->left)
      x->left->parent = p;
    x->left = p;
  }
  p->parent = x;
  x->parent = g;
  if (!g)
    m_root = x;
  else if (g->left == p)
    g->left = x;
  else
    g->right = x;
}

template <typename K, typename V>
void typed_splay_tree<K, V>::splay_node(node *x) {
  while (x->parent) {
    node *p = x->parent;
    node *g = p->parent;
    if (!g) {
      rotate_up(x);
    } else if ((g->left == p) == (p->left == x)) {
      // Zig-zig: the parent first, then the node.
      rotate_up(p);
      rotate_up(x);
    } else {
      // Zig-zag: the node twice.
      rotate_up(x);
      rotate_up(x);
    }
  }
}

template <typename K, typename V>
int typed_splay_tree<K, V>::splay(K key) {
  node *n = m_root;
  node *last = nullptr;
  int cmp = 0;
  while (n) {
    last = n;
    cmp = m_comp(key, n->key);
    if (cmp == 0)
      break;
    n = cmp < 0 ? n->left : n->right;
  }
  if (last)
    splay_node(last);
  return cmp;
}

template <typename K, typename V>
V typed_splay_tree<K, V>::lookup(K key) {
  if (!m_root)
    return V();
  if (splay(key) == 0)
    return m_root->value;
  return V();
}

template <typename K, typename V>
V typed_splay_tree<K, V>::successor(K key, K *found_key) {
  if (!m_root)
    return V();
  node *n;
  if (splay(key) < 0) {
    n = m_root;
  } else {
    n = m_root->right;
    if (!n)
      return V();
    while (n->left)
      n = n->left;
  }
  if (found_key)
    *found_key = n->key;
  return n->value;
}

template <typename K, typename V>
void typed_splay_tree<K, V>::insert(K key, V value) {
  int cmp = m_root ? splay(key) : 0;
  if (m_root && cmp == 0) {
    if (m_delete_value)
      m_delete_value(m_root->value);
    m_root->value = value;
    return;
  }
  node *n = new node;
  n->key = key;
  n->value = value;
  n->parent = nullptr;
  n->left = n->right = nullptr;
  if (m_root) {
    // The old root goes to one side with the subtree on its other side
    // that belongs on that side of the new key.
    if (cmp > 0) {
      n->left = m_root;
      n->right = m_root->right;
      m_root->right = nullptr;
    } else {
      n->right = m_root;
      n->left = m_root->left;
      m_root->left = nullptr;
    }
    if (n->left)
      n->left->parent = n;
    if (n->right)
      n->right->parent = n;
  }
  m_root = n;
}

template <typename K, typename V>
int typed_splay_tree<K, V>::foreach(foreach_fn fn, void *user_data) const {
  node *n = m_root;
  if (!n)
    return 0;
  while (n->left)
    n = n->left;
  while (n) {
    int r = fn(n->key, n->value, user_data);
    if (r)
      return r;
    // The in-order successor through the parent links.
    if (n->right) {
      n = n->right;
      while (n->left)
        n = n->left;
    } else {
      node *p = n->parent;
      while (p && p->right == n) {
        n = p;
        p = p->parent;
      }
      n = p;
    }
  }
  return 0;
}

#endif
